#pragma once
// UpdateCheck: the launcher's update decision, as one frame routine run on the launcher.
//
//   version list  GET base/version/PLATFORM/version.txt; the latest version for the channel
//   manifest      GET its versions.csv, then versions.csv.sig; only a manifest whose release
//                 statement checks against config.bytes' releaseKey, names its bytes, this
//                 platform and this version, has not expired and is no older than the newest
//                 release taken is used (or any, where config.bytes allows unsigned updates)
//   decision      does the remote "hotupdatedll" row differ by MD5 from the local one?
//
// A failed version list moves to the next base URL (or retries the same one up to the retry
// limit); a failed or refused manifest starts again from the version list of the server that
// answered, within the same limit. Every pass of one check chooses against the version the check
// started from, so a manifest that failed is asked for again rather than passed over for an
// older release. The check ends by handing the decision to the launcher's
// module loading (UpdateRequestCallBack), or the local module once the URL list runs out.
// It reads and writes the launcher's fields; the launcher owns it and runs its routines.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/loop/Routine.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/Export.h"
#include "launcher/config/ReleaseStatement.h"

class LoadHotDataDll;

namespace Orvane {

class VersionInfo;

class ORVANE_API UpdateCheck {
 public:
  // Where the check starts: the version list from a base URL, or the manifest of the launcher's
  // latestVersion on the server that answered last.
  enum class From { VersionList, Manifest };

  explicit UpdateCheck(LoadHotDataDll& launcher) : launcher_(launcher) {}
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // The check as a frame routine; `base` is the version list's base URL (From::VersionList).
  Engine::Routine Run(std::string base, From from = From::VersionList);

  // The base URL that answered the version list last ("" before any did). The manifest, its
  // retries and the module download use it: the launcher's remoteUrl is published state that
  // each start-up document attempt sets back from the configuration.
  const std::string& server() const { return server_; }

  // Reads the local manifest from the persistent data folder into `into`; one that is missing,
  // empty or unreadable is logged and taken as an empty manifest.
  static void ReadLocalManifest(std::shared_ptr<VersionInfo>& into);
  // A version from the server names one folder on it: a single plain path part, without a
  // control character.
  static bool SafeVersionText(std::string_view version);

 private:
  class Reply;

  // The steps of the check, named after the launcher's operations they stand for.
  // True when the version list was taken (latestVersion chosen); false after logging why not.
  bool OnRequestVersionSuccess(const std::string& content);
  // The base to ask next after a failed version list; none once the check has been handed on.
  std::optional<std::string> OnRequestVersionFail();
  // The decision (the module must be downloaded) from a manifest whose signature was checked;
  // none after logging why the manifest cannot be used.
  std::optional<bool> UseManifest(const std::string& content);
  // True when the check goes on through the version list after a failed manifest; false once it
  // has been handed on.
  bool OnRequestVersionInfoFail();
  // Whether the signed release statement `text` holds for the manifest's exact bytes, for the
  // platform and version asked for, unexpired and no older than the newest release taken (logged
  // when not). A statement newer than that one is stored as the newest.
  bool StatementHolds(const std::string& manifest, const std::string& text) const;
  // The newest release taken on this platform, from the persistent data folder; none when none is
  // stored or the stored one does not check against `key`.
  static std::optional<ReleaseStatement> NewestRelease(const std::string& key, const std::string& platform);
  static void StoreNewestRelease(const std::string& text);
  std::string ManifestFolder() const;

  // Called by a GET's callbacks while the launcher lives: the answer to request `id`.
  void Deliver(int32_t id, bool ok, const std::string& text);

  LoadHotDataDll& launcher_;
  std::string server_;
  // The version a pass of the version list passes over: the launcher's latestVersion when the
  // check started from the version list, none when it started from the manifest.
  std::string passOver_;
  std::map<int32_t, Reply*> waiting_;  // GETs in flight, by request id, with the reply awaiting each
};

}  // namespace Orvane
