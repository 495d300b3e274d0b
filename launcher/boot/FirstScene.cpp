#include "launcher/boot/detail/FirstScene.h"

#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "launcher/boot/LoadHotDataDll.h"

namespace Orvane {

void RegisterFirstScene() {
  Engine::Scene::Register("first", [] {
    Engine::GameObject& canvasObject = Engine::GameObject::Create("Canvas", Engine::GameObject::Kind::UI);
    canvasObject.AddComponent<Engine::Canvas>();
    auto* scaler = canvasObject.AddComponent<Engine::CanvasScaler>();
    scaler->uiScaleMode = Engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080, 1920};
    Engine::GameObject& launcher = Engine::GameObject::Create("LoadHotDataDll");
    // The scaler is set before the launcher wakes: the component is added to an inactive object.
    launcher.SetActive(false);
    auto* load = launcher.AddComponent<LoadHotDataDll>();
    load->scaler = scaler;
    launcher.SetActive(true);
  });
}

}  // namespace Orvane
