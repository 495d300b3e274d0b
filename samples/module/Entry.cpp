// MyGame: a hot-update module built outside the Orvane tree (see CMakeLists.txt). The launcher
// loads it and calls Entry.Run, which logs "MyGame <version>: Entry.Run", logs what the launcher
// published (channel and latest version), adds a component that counts a few frames and asks
// the player to finish, and reports to the launcher that it started well (MarkReady).

#include <cstdint>
#include <string>

#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"
#include "launcher/boot/LoadHotDataDll.h"

#ifndef MYGAME_VERSION
#define MYGAME_VERSION "0.0.0"
#endif

namespace MyGame {

const std::string Label = "MyGame " MYGAME_VERSION ": ";

// Quits the player once `frames` frames have run after the module took over.
class QuitAfterFrames : public Engine::Script {
 public:
  int32_t frames = 3;  // frames to run before quitting

 protected:
  void Update() override {
    if (++seen_ < frames) return;
    Engine::Log::Info(Label + "done after " + std::to_string(seen_) + " frames");
    Engine::Application::Quit(0);
    enabled(false);
  }

 private:
  int32_t seen_ = 0;
};

}  // namespace MyGame

struct Entry {
  static void Run();
};

void Entry::Run() {
  Engine::Log::Info(MyGame::Label + "Entry.Run");
  const LoadHotDataDll* launcher = LoadHotDataDll::Instance();
  Engine::Log::Info(MyGame::Label + "channel " + std::to_string(launcher->channel) + ", latestVersion \"" +
                    launcher->latestVersion + "\"");
  Engine::GameObject::Create("MyGame").AddComponent<MyGame::QuitAfterFrames>();
  // The module started well: the launcher keeps it as the last good one.
  LoadHotDataDll::MarkReady();
}

// The launcher loads the module by the assembly name "HotUpdate" and calls its static Entry.Run.
ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
