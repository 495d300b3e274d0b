#pragma once
// ModuleFetch: getting the hot-update module's image and the metadata images into the launcher's
// code-image store, as frame routines run on the launcher.
//
//   Download   the module bundle of the manifest row from the update server; stopped beyond the
//              row's size, on a stall (HttpTool's low-speed limit) or past DownloadTimeout of the
//              row's size; refused unless its size and MD5 match the row; stored in the persistent
//              data folder (atomically, as received) so that the next start opens it as the local
//              module. Any failure: the local module takes its place (Local).
//   Local      the module bundle from the persistent data folder, else the package's.
//   then       the three metadata bundles, one at a time, then the completion.
//
// The bundles opened for code images stay open for the life of the app.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"

class LoadHotDataDll;

namespace Engine {
class AssetBundle;
}

namespace Orvane {

class VersionFileInfo;

class ORVANE_API ModuleFetch {
 public:
  explicit ModuleFetch(LoadHotDataDll& launcher) : launcher_(launcher) {}
  ModuleFetch(const ModuleFetch&) = delete;
  ModuleFetch& operator=(const ModuleFetch&) = delete;

  // Downloads the module of `row` from the release folder below `platformPath` (the row's
  // version, or the launcher's latestVersion when the row names none), then gathers the metadata
  // images and calls `done` (when set).
  Engine::Routine Download(std::shared_ptr<VersionFileInfo> row, std::string platformPath, std::function<void()> done);
  // Takes the local module bundle, then gathers the metadata images and calls `done` (when set).
  Engine::Routine Local(std::function<void()> done);

  // The module download's time-out, seconds, for a row of `size` bytes: DownloadFloorSeconds
  // plus the size at DownloadSlowestRate, rounded up; at most INT32_MAX.
  //   30 s for 0 bytes, 31 s for 16 KiB, 350 s for 5 MiB.
  static constexpr int32_t DownloadFloorSeconds = 30;
  static constexpr uint64_t DownloadSlowestRate = 16 * 1024;  // bytes per second
  static int32_t DownloadTimeout(uint64_t size);

  // Keeps a bundle opened for a code image open for the life of the app.
  static void KeepOpen(std::shared_ptr<Engine::AssetBundle> bundle);

 private:
  Engine::Routine MetadataBundles();

  LoadHotDataDll& launcher_;
};

}  // namespace Orvane
