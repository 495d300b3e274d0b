#pragma once
// ModuleFetch: getting the hot-update module's image and the metadata images into the code-image
// store (CodeImages), as frame routines run on the launcher.
//
//   Download   the module bundle of the manifest row from the update server (RowFetch: capped,
//              resumable, checked against the row, stored atomically), which must hold the
//              module's image; recorded in the local manifest. A module that was set aside is
//              not downloaded. Any failure: the local module takes its place (Local).
//   Local      the first of these that is whole and not set aside: the stored module, checked
//              against the local manifest's row (size and MD5); the last module that proved
//              itself ("hotupdatedll.good"); the package's, checked against the package's
//              manifest. The local manifest is then brought to describe the module in use.
//   then       the three metadata bundles, one at a time, each the stored copy when it matches
//              its local row, else the package's; then the completion.
//
// Last good module: LoadHotDll records the module it loads as on trial (LaunchState) before
// calling in; one whose trial cannot be recorded runs only if it proved itself before (or is the
// package's): otherwise the next in line runs (Local with passOver). MarkReady notes that the
// module reported ready; Proved, once it has run LaunchState::ReadyRunSeconds after that or at
// a clean exit, ends the trial and keeps a stored module as the last good one, in a copy of its
// own. A module loaded on LaunchState::MaxUnreadyStarts starts in a row without proving itself
// is set aside.
//
// It works on the process-wide manifests (GloablVersionTool) and knows nothing of the launcher
// beyond what it is handed. The bundles opened for code images stay open for the life of the app.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"

namespace Engine {
class AssetBundle;
}

namespace Orvane {

class VersionFileInfo;
class VersionInfo;

class ORVANE_API ModuleFetch {
 public:
  ModuleFetch() = default;
  ModuleFetch(const ModuleFetch&) = delete;
  ModuleFetch& operator=(const ModuleFetch&) = delete;

  // The module download's progress (bytes so far, in all), as it arrives; none by default.
  std::function<void(uint64_t done, uint64_t total)> progress;
  // Only the package's module and metadata bundles are taken (config.bytes "codeUpdates": false):
  // a stored or last good one is passed over. Set by the launcher once config.bytes is read.
  bool packageOnly = false;

  // Downloads the module of `row` from the release folder below `platformPath` (the row's
  // version, or `latestVersion` when the row names none), then gathers the metadata images and
  // calls `done` (when set).
  Engine::Routine Download(std::shared_ptr<VersionFileInfo> row, std::string platformPath, std::string latestVersion,
                           std::function<void()> done);
  // Takes the local module, then gathers the metadata images and calls `done` (when set). A
  // stored or last good module of MD5 `passOver` is passed over.
  Engine::Routine Local(std::function<void()> done, std::string passOver = "");

  // Records the module about to be loaded as on trial (one more start without proving itself).
  // False when that cannot be recorded and the module must not run untried (see above).
  bool BeginTrial();
  // The MD5 of the module whose image was taken this start; "" when none was.
  std::string LoadedMd5() const;
  // Which module's image was taken, for the start's summary: "the downloaded hotupdatedll of
  // 1.0.1 (MD5 1a2b3c4d)", "the package's hotupdatedll of 1.0.0 (...)", ...
  std::string Describe() const;
  // True when the image taken is the one Download fetched this start.
  bool Downloaded() const { return loaded_ && loaded_->downloaded; }
  // Why the module download of this start failed; "" when none failed.
  const std::string& downloadError() const { return downloadError_; }
  // Sets the module whose image was taken aside, recording `cause`, so that the next in line can
  // run (Local with its MD5 passed over). False for the package's module, which nothing replaces.
  bool SetAsideLoaded(const std::string& cause);
  // The loaded module reported that it started well (once; later calls do nothing).
  void MarkReady();
  // The loaded module ran well after reporting ready: its trial ends; a stored one is kept as
  // the last good. Nothing before MarkReady, or a second time.
  void Proved();

  // Keeps a bundle opened for a code image open for the life of the app.
  static void KeepOpen(std::shared_ptr<Engine::AssetBundle> bundle);

 private:
  enum class Source { Stored, Good, Package };
  struct Loaded {
    std::string md5;
    uint64_t size = 0;
    Source source = Source::Package;
    std::string version;      // the release its row names ("" when unknown)
    bool downloaded = false;  // fetched by Download this start
  };
  struct Candidate;

  Engine::Routine MetadataBundles();
  // Opens the first usable candidate's bundle and takes its text asset `asset`; logs each one
  // that is damaged. The index of the one taken, or none.
  Engine::Routine OpenFirst(std::vector<Candidate>* candidates, std::string asset, std::optional<size_t>* taken,
                            std::vector<uint8_t>* image);
  // The local manifest (read when the launcher holds none) and the package's (none when the
  // package holds no manifest).
  std::shared_ptr<VersionInfo> LocalManifest();
  std::shared_ptr<VersionInfo> PackageManifest();
  // Takes the package's manifest text (none: the package holds none) as read once and for all.
  std::shared_ptr<VersionInfo> TakePackageManifest(const std::string* text);
#ifdef __EMSCRIPTEN__
  // The browser build's package data folder is the files beside the page: its manifest comes
  // over HTTP, once, before PackageManifest is asked.
  Engine::Routine FetchPackageManifest();
#endif
  // Makes the local manifest's row of the module describe the module in use.
  void RecordLocalRow(const std::string& md5, uint64_t size);

  // A copy of the stored module as the last good one; what failed, or none.
  std::optional<std::string> KeepGoodCopy() const;

  std::optional<Loaded> loaded_;  // the module whose image was taken this start
  std::string downloadError_;     // why this start's module download failed
  bool ready_ = false;            // it reported ready this start
  bool proved_ = false;           // it proved itself this start
  bool packageManifestRead_ = false;
  std::shared_ptr<VersionInfo> packageManifest_;
};

}  // namespace Orvane
