// ClickScene: the module of the window test. Its entry point puts a red square in the middle of
// the screen, over everything the first scene shows, and an event system; a click on the square
// (a pointer event the event system delivers) turns it green and logs "ClickScene: clicked".
// Nothing else of the sample module is in it, so the test sees only the window, the input and the
// event system at work.

#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"

namespace ClickScene {

class TurnGreen : public Engine::Script, public Engine::IPointerClickHandler {
 public:
  void OnPointerClick(Engine::PointerEventData&) override {
    if (auto* image = gameObject().GetComponent<Engine::Image>()) image->color = {0, 1, 0, 1};
    Engine::Log::Info("ClickScene: clicked");
  }
};

}  // namespace ClickScene

struct Entry {
  static void Run() {
    using namespace Engine;
    GameObject::Create("ClickEvents").AddComponent<EventSystem>();
    auto& canvas = GameObject::Create("ClickCanvas", GameObject::Kind::UI);
    canvas.AddComponent<Canvas>()->sortingOrder = 1000;  // over the start screen
    auto& square = GameObject::Create("ClickSquare", GameObject::Kind::UI);
    square.transform().SetParent(&canvas.transform(), false);
    auto& rt = static_cast<RectTransform&>(square.transform());
    rt.anchorMin({0.25f, 0.25f});
    rt.anchorMax({0.75f, 0.75f});
    rt.anchoredPosition({0, 0});
    rt.sizeDelta({0, 0});
    square.AddComponent<Image>()->color = {1, 0, 0, 1};
    square.AddComponent<ClickScene::TurnGreen>();
    Log::Info("ClickScene: Entry.Run");
  }
};

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
