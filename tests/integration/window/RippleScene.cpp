// RippleScene: the module of the window test's ripple case. Its entry point puts up the sample
// module's effects (samples/hotupdate/Effects.cpp: the wheel, ClickEmit and the ripple on the
// camera) in place of the start screen, and a component that asks the player to finish
// PressFrames frames after the first press it sees. On the player's manual clock the last frame
// (--screenshot) then shows the ring at a known age, however long the frames took to draw.

#include <cstdint>
#include <string>

#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/loop/Time.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "samples/hotupdate/Effects.h"

namespace RippleScene {

constexpr int64_t PressFrames = 10;  // frames from the press to the last one

class QuitAfterPress : public Engine::Script {
 protected:
  void Update() override {
    const int64_t frame = Engine::Time::frameCount();
    if (!ready_) {
      // ClickEmit, made before this component, has run its first frame too.
      ready_ = true;
      Engine::Log::Info("RippleScene: ready");
    }
    if (pressed_ < 0 && Engine::Input::GetMouseButtonDown(0)) {
      pressed_ = frame;
      Engine::Log::Info("RippleScene: pressed at frame " + std::to_string(frame));
    }
    if (pressed_ >= 0 && frame - pressed_ >= PressFrames) {
      Engine::Log::Info("RippleScene: done at frame " + std::to_string(frame));
      Engine::Application::Quit(0);
      enabled(false);
    }
  }

 private:
  bool ready_ = false;
  int64_t pressed_ = -1;
};

}  // namespace RippleScene

struct Entry {
  static void Run() {
    HotUpdate::ShowEffects("RippleScene: ");
    Engine::GameObject::Create("RippleScene").AddComponent<RippleScene::QuitAfterPress>();
    LoadHotDataDll::HideStartScreen();
  }
};

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
