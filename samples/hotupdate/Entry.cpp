// HotUpdate: the sample hot-update module. The launcher loads it and calls Entry.Run; from there
// the module drives the app. This one shows what downloaded code finds when it takes over:
//
//   1. it logs "HotUpdate <version>: Entry.Run" and the launcher's published state (channel,
//      latest version, the manifest's row count, the start-up document);
//   2. it brings the local manifest in line after a download: when the remote manifest's
//      "hotupdatedll" row has another MD5 than the local row, the local manifest records the
//      remote row (GloablVersionTool::UpdateLocalVersion stores versions.csv again), so the next
//      start loads the stored module instead of downloading it again;
//   3. it asks the player to finish after a few frames.
//
// Built twice, as libHotUpdate-1.0.0.so and libHotUpdate-1.0.1.so; HOTUPDATE_VERSION tells them
// apart.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/code/ModuleApi.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/util/FileTool.h"
#include "launcher/version/GloablVersionTool.h"
#include "Console.h"

#ifndef HOTUPDATE_VERSION
#define HOTUPDATE_VERSION "0.0.0"
#endif

namespace HotUpdate {

using Engine::Log;
using Orvane::GloablVersionTool;
using Orvane::VersionFileInfo;
using Orvane::VersionInfo;

const std::string Label = "HotUpdate " HOTUPDATE_VERSION ": ";
constexpr const char* ModuleRow = "hotupdatedll";

// Asks the player to finish once `frames` frames have run after the module took over.
class QuitAfterFrames : public Engine::Script {
 public:
  int32_t frames = 3;  // frames to run before quitting

 protected:
  void Update() override {
    if (++seen_ < frames) return;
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

// After a download the launcher has stored the module bundle but left the local manifest as it
// was; recording the remote row makes the next start see the module as up to date.
void BringLocalManifestInLine(const LoadHotDataDll& launcher) {
  std::shared_ptr<VersionInfo> remote =
      launcher.remoteVersionInfo ? launcher.remoteVersionInfo : GloablVersionTool::remoteVersionInfo;
  if (!remote) return;  // offline start: nothing newer is known
  std::shared_ptr<VersionFileInfo> remoteRow = remote->GetVersionFileInfo(ModuleRow);
  if (!remoteRow) return;
  try {
    if (!GloablVersionTool::localVersionInfo) GloablVersionTool::ReadLocalVersion(Engine::Platform::persistentDataPath());
    std::shared_ptr<VersionInfo> local = GloablVersionTool::localVersionInfo;
    if (!local) {
      Log::Warning(Label + "no local manifest to bring in line");
      return;
    }
    // The lookup also builds the local index, which UpdateLocalVersion looks the row up in.
    std::shared_ptr<VersionFileInfo> localRow = local->GetVersionFileInfo(ModuleRow);
    if (localRow && localRow->md5 == remoteRow->md5) {
      Log::Info(Label + "local manifest already lists this module");
      return;
    }
    // Only a module that was really stored is recorded: after a failed download the launcher ran
    // the local module, and recording the remote row would hide the update from later starts.
    const std::string stored = Engine::Platform::persistentDataPath() + "/" + remoteRow->path;
    if (Orvane::FileTool::GetFileMd5(stored) != remoteRow->md5) {
      Log::Info(Label + "the stored module is not the remote one; the local manifest stays as it is");
      return;
    }
    GloablVersionTool::UpdateLocalVersion(remoteRow);
    Log::Info(Label + "local manifest now lists hotupdatedll " + remoteRow->md5 + " (" +
              std::to_string(remoteRow->size) + " bytes) of " + remote->version);
  } catch (const std::exception& e) {
    Log::Error(Label + "local manifest not updated: " + e.what());
  }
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
  HotUpdate::BringLocalManifestInLine(*launcher);
  Engine::GameObject::Create("HotUpdate").AddComponent<HotUpdate::QuitAfterFrames>();
}

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
