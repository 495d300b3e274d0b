// HotUpdate: the sample hot-update module. The launcher loads it and calls Entry.Run; from there
// the module drives the app. This one shows what downloaded code finds when it takes over:
//
//   1. it logs "HotUpdate <version>: Entry.Run" and the launcher's published state (channel,
//      latest version, the manifest's row count, the start-up document);
//   2. it reports that it started well (LoadHotDataDll::MarkReady; 1.0.1 once its content bundle
//      has loaded): once it has run on, the launcher keeps it as the last good module, which a
//      later module that never gets this far gives way to;
//   3. 1.0.1 builds a slot machine from the content bundle its release carries (SlotMachine.h),
//      shows some of the component kit below it (Effects.h) and the log's newest lines along the
//      bottom (Console.h), hides the launcher's start screen (LoadHotDataDll::HideStartScreen)
//      and plays one round, the same on every run (DemoRound);
//   4. it asks the player to finish after a few frames (1.0.1: once its round has come to rest),
//      unless a window shows the frames: then it runs until the window is closed.
//
// Built three times, as libHotUpdate-1.0.0.so, libHotUpdate-1.0.1.so and libHotUpdate-1.0.2.so;
// HOTUPDATE_VERSION tells them apart. 1.0.2 is 1.0.1 with a small change (HOTUPDATE_WHATS_NEW:
// one more line at its start), the update the demo sends as a patch.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "Effects.h"
#include "engine/anim/Random.h"
#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/loop/Time.h"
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

#ifdef HOTUPDATE_SLOT_MACHINE
// The round of 1.0.1: once the app has run RoundStart seconds (at once when its boot took longer)
// and the machine is in hand or known to be missing, the reels spin, the wheel turns to its prize
// and the bars play, all from one seed, so that on the player's manual clock (--frame-time) every
// run shows the same frames, whatever the boot took (scripts/pictures.sh relies on it). Headless,
// it asks the player to finish Linger seconds after the reels and the wheel have come to rest, or
// after MostFrames frames once the machine's fetch has ended, whichever comes first: a player whose
// frames run unthrottled on the real clock (--fps 0, as the tests run it) is not kept for the
// seconds the round takes, nor sent away while its content is still on the way.
class DemoRound : public Engine::Script {
 public:
  static constexpr float RoundStart = 2.0f;    // seconds since the first frame
  static constexpr float Linger = 0.8f;        // seconds shown after the round has come to rest
  static constexpr int32_t MostFrames = 600;   // frames after the fetch ended; 10 s at 60 a second
  static constexpr int32_t Seed = 20261223;

  Effects effects;
  bool machineKnown = false;            // the bundle's fetch has ended
  Engine::Ref<SlotMachine> machine;     // none when it could not be had

 protected:
  void Update() override {
    ++frames_;
    if (machineKnown && ++framesKnown_ >= MostFrames) return Finish();
    if (!started_) {
      if (!machineKnown || Engine::Time::time() < RoundStart) return;
      started_ = true;
      Log::Info(Label + "the round starts");
      // The demo's own draws (prize, bars) repeat from run to run; a game would leave the
      // process-wide generator to its entropy seed.
      Engine::Random::InitState(Seed);
      if (machine) machine->Spin();
      Engine::Ref<DemoRound> self(this);
      PlayEffects(effects, Label, [self] {
        if (self) self->wheelRested_ = true;
      });
      return;
    }
    const bool machineRested = !machine || machine->phase() == SlotMachine::Phase::Done;
    if (!machineRested || !wheelRested_) return;
    rested_ += Engine::Time::deltaTime();
    if (rested_ >= Linger) Finish();
  }

 private:
  void Finish() {
    // In a window a person is looking: the sample runs on until the window is closed.
    if (Engine::Window::AnyOpen()) return;
    Log::Info(Label + "done after " + std::to_string(frames_) + " frames");
    Engine::Application::Quit(0);
    enabled(false);
  }

  int32_t frames_ = 0;       // since the module took over
  int32_t framesKnown_ = 0;  // since the machine's fetch ended
  bool started_ = false;
  bool wheelRested_ = false;
  float rested_ = 0;
};
#endif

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
#ifdef HOTUPDATE_WHATS_NEW
  Engine::Log::Info(HotUpdate::Label + "what's new: " HOTUPDATE_WHATS_NEW);
#endif
  LoadHotDataDll* launcher = LoadHotDataDll::Instance();
  HotUpdate::ReportLauncherState(*launcher);
  // It started well once everything it needs is in place: for 1.0.1 its content bundle (below),
  // for 1.0.0 this. (HOTUPDATE_NEVER_READY: a build that never says so, as a module that crashes
  // before it gets this far, for the tests.)
#if !defined(HOTUPDATE_NEVER_READY) && !defined(HOTUPDATE_SLOT_MACHINE)
  LoadHotDataDll::MarkReady();
#endif
#ifdef HOTUPDATE_SLOT_MACHINE
  // The module's own screen: the machine (once its bundle is in hand), the effects under it. The
  // start screen, with the download's full bar, would otherwise stay up beneath them.
  auto* round = Engine::GameObject::Create("HotUpdate").AddComponent<HotUpdate::DemoRound>();
  round->effects = HotUpdate::ShowEffects(HotUpdate::Label);
  Engine::Ref<HotUpdate::DemoRound> self(round);
  HotUpdate::StartSlotMachine([self](HotUpdate::SlotMachine* machine, bool contentLoaded) {
    if (!self) return;
#ifndef HOTUPDATE_NEVER_READY
    // Its content is in (or its release carries none): the module started well. Without the
    // content it names there is no game to run.
    if (contentLoaded) LoadHotDataDll::MarkReady();
#endif
    if (machine) machine->waitForSpin = true;
    self->machine = machine;
    self->machineKnown = true;
  });
  LoadHotDataDll::HideStartScreen();
#else
  Engine::GameObject::Create("HotUpdate").AddComponent<HotUpdate::QuitAfterFrames>();
#endif
}

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
