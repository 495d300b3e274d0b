// HotUpdate: the sample hot-update module. The launcher loads it and calls Entry.Run; from there
// the module drives the app. This one shows what downloaded code finds when it takes over:
//
//   1. it logs "HotUpdate <version>: Entry.Run" and the launcher's published state (channel,
//      latest version, the manifest's row count, the start-up document);
//   2. it reports that it started well (LoadHotDataDll::MarkReady): the launcher then keeps it
//      as the last good module, which a later module that never gets this far gives way to;
//   3. 1.0.1 builds a slot machine from the content bundle its release carries (SlotMachine.h)
//      and shows some of the component kit below it (Effects.h);
//   4. it asks the player to finish after a few frames (1.0.1: once the machine's round is shown),
//      unless a window shows the frames: then it runs until the window is closed.
//
// Built twice, as libHotUpdate-1.0.0.so and libHotUpdate-1.0.1.so; HOTUPDATE_VERSION tells them
// apart.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "Effects.h"
#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Window.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/config/ConfigData.h"
#include "launcher/version/GloablVersionTool.h"
#include "Console.h"
#ifdef HOTUPDATE_SLOT_MACHINE
#include "samples/hotupdate/SlotMachine.h"
#endif

#ifndef HOTUPDATE_VERSION
#define HOTUPDATE_VERSION "0.0.0"
#endif

namespace HotUpdate {

using Engine::Log;
using Orvane::GloablVersionTool;
using Orvane::VersionInfo;

const std::string Label = "HotUpdate " HOTUPDATE_VERSION ": ";

// Asks the player to finish once `frames` frames have run after the module took over.
class QuitAfterFrames : public Engine::Script {
 public:
  int32_t frames = 3;  // frames to run before quitting

 protected:
  void Update() override {
    // In a window a person is looking: the sample runs on until the window is closed.
    if (Engine::Window::AnyOpen() || ++seen_ < frames) return;
#ifdef HOTUPDATE_CRASH_AFTER_READY
    // For the tests: a build that reports ready and then dies as a crash would, with no clean exit.
    Log::Info(Label + "crashing after " + std::to_string(seen_) + " frames");
    std::raise(SIGKILL);
#endif
    Log::Info(Label + "done after " + std::to_string(seen_) + " frames");
    Engine::Application::Quit(0);
    enabled(false);
  }

 private:
  int32_t seen_ = 0;
};

void ReportLauncherState(const LoadHotDataDll& launcher) {
  std::string manifest = "no manifest";
  if (launcher.remoteVersionInfo) {
    manifest = "remote manifest " + launcher.remoteVersionInfo->version + " with " +
               std::to_string(launcher.remoteVersionInfo->infoList.size()) + " rows";
  } else if (GloablVersionTool::localVersionInfo) {
    manifest = "no remote manifest; local manifest " + GloablVersionTool::localVersionInfo->version + " with " +
               std::to_string(GloablVersionTool::localVersionInfo->infoList.size()) + " rows";
  }
  const std::string init = launcher.initInfo
                               ? "initInfo present (lauangeId " + std::to_string(launcher.initInfo->lauangeId) + ")"
                               : "initInfo absent";
  Log::Info(Label + "channel " + std::to_string(launcher.channel) + ", latestVersion \"" + launcher.latestVersion +
            "\", " + manifest + ", " + init);
}

}  // namespace HotUpdate

struct Entry {
  static void Run();
};

void Entry::Run() {
  HotUpdate::ShowConsole();
  Engine::Log::Info(HotUpdate::Label + "Entry.Run");
  LoadHotDataDll* launcher = LoadHotDataDll::Instance();
  HotUpdate::ReportLauncherState(*launcher);
  // Everything the module needs to run is in place: it started well. (HOTUPDATE_NEVER_READY: a
  // build that never says so, as a module that crashes before it gets this far, for the tests.)
#ifndef HOTUPDATE_NEVER_READY
  LoadHotDataDll::MarkReady();
#endif
  if constexpr (std::string_view(HOTUPDATE_VERSION) == "1.0.1") HotUpdate::ShowEffects(HotUpdate::Label);
  [[maybe_unused]] auto* quit = Engine::GameObject::Create("HotUpdate").AddComponent<HotUpdate::QuitAfterFrames>();
#ifdef HOTUPDATE_SLOT_MACHINE
  quit->frames = std::max(quit->frames, HotUpdate::StartSlotMachine());
#endif
}

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
