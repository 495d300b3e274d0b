#pragma once
// LaunchState: what the launcher remembers between starts, in "launcher-state.json" of the
// persistent data folder (owner-only, written atomically and flushed):
//
//   packageVersion  the package version (config.bytes "version") whose first-start copy stored
//                   the persistent files; a newer package drops the stored module, manifest and
//                   configuration and copies them again (DropIfPackageNewer)
//   trial           the module that was loaded and has not yet proved itself (MD5, size), on
//                   how many starts in a row, and whether it reported ready on the latest; it
//                   proves itself by running ReadyRunSeconds after reporting ready, or by a clean
//                   exit after it; at MaxUnreadyStarts starts without that it is set aside
//   good            the last stored module that proved itself, kept as "hotupdatedll.good" (a
//                   copy of its own)
//   setAside        MD5s of modules set aside: neither loaded nor downloaded again
//   events          the latest MaxEvents rollbacks and set-asides, each with its cause
//                   (LaunchEvent), published to the module
//   release         the release the latest update check took (a later move to an older one is
//                   recorded as a rollback)
//
// Apart from it, "install-id": the random id an install draws once, which places it in staged
// rollouts (Rollout.h); kept across package upgrades.
//
// A missing file is a fresh state; an unreadable one is logged and taken as fresh. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/boot/LaunchEvent.h"

namespace Orvane {

class ORVANE_API LaunchState {
 public:
  struct Module {
    std::string md5;      // of the module bundle, as its manifest row gives it
    uint64_t size = 0;    // bytes of the bundle
    std::string version;  // the release it came with; "" when unknown (older records)
  };

  static constexpr char FileName[] = "launcher-state.json";
  static constexpr uint64_t MaxFileBytes = uint64_t{1} << 20;  // a longer record is unreadable
  static constexpr char GoodCopySuffix[] = ".good";  // the last good module: the bundle name + this
  // Starts in a row a module may be loaded on without reporting ready before it is set aside.
  static constexpr int32_t MaxUnreadyStarts = 2;
  // Seconds of the app's clock a module must run after reporting ready before it is the last
  // good one: a module that reports ready and then crashes is not.
  static constexpr float ReadyRunSeconds = 10.f;

  std::string packageVersion;   // "" while unknown
  std::optional<Module> trial;  // none once the module reported ready
  int32_t trialStarts = 0;      // starts in a row the trial module was loaded on
  bool trialReady = false;      // the trial module reported ready on its latest start
  std::optional<Module> good;   // none until a stored module reported ready
  std::vector<std::string> setAside;
  std::vector<LaunchEvent> events;  // oldest first, at most MaxEvents
  static constexpr size_t MaxEvents = 20;
  std::string release;              // the release the latest check took; "" before one was

  static constexpr char InstallIdFile[] = "install-id";
  // The install's id (32 hex digits), drawn and stored (owner-only) the first time it is asked
  // for; one that cannot be stored is used for this start only (logged).
  static std::string InstallId();

  // The state of the persistent data folder.
  static LaunchState Load();
  // Stores it; throws std::filesystem::filesystem_error.
  void Save() const;
  // Save, with a failure logged rather than thrown (the launch goes on without the record).
  void SaveOrLog() const;

  bool IsSetAside(std::string_view md5) const;
  // Sets the module aside and records the event with its cause (a second time: nothing new).
  void SetAside(const std::string& md5, const std::string& version, const std::string& cause);
  // Records an event (the oldest goes beyond MaxEvents); its time is the device's clock.
  void Record(LaunchEvent event);

  // When `packageVersion` (the package's config.bytes "version") is newer than the version that
  // stored the persistent files, drops the stored module (with its good copy and partial
  // downloads), the stored metadata bundles, the local manifest and the configuration, so that
  // the first-start copy brings the package's again; logged as a warning. Records the package
  // version either way. True when something was dropped.
  static bool DropIfPackageNewer(const std::string& packageVersion);

  // Orders two version texts: dot-separated parts, compared as numbers where both are digits,
  // as text otherwise; a missing part counts as 0 ("1.2" == "1.2.0"). <0, 0 or >0.
  static int CompareVersions(std::string_view a, std::string_view b);
};

}  // namespace Orvane
