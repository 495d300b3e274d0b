#include "launcher/boot/FirstScene.h"

#include "engine/core/Scene.h"

namespace Orvane {

void RegisterFirstScene() {
  Engine::Scene::Register("first", [] {});
}

}  // namespace Orvane
