#pragma once
// The process-wide local and remote manifests and the operations on them: reading the local
// versions.csv, turning a fetched manifest text into the remote manifest, the download sets,
// recording a downloaded file (the local manifest is stored again after each one), the
// first-start-copy test and the cache-busting time value. A static class; main thread only.
//
// Manifest text: line 1 holds the version; each further line a row path,md5,size[,version]
// (further fields ignored). A row of three fields takes the manifest's version when read from
// the local file and the empty text when read as a remote manifest. A row of fewer fields or a
// size that is not an unsigned 64-bit decimal number fails the read with std::runtime_error
// ("versions.csv line 7: ..."); the static field then already holds the new manifest with the
// rows before the bad one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"
#include "launcher/version/storage/VersionFileInfo.h"
#include "launcher/version/VersionInfo.h"

namespace Orvane {

class ORVANE_API GloablVersionTool {
 public:
  static std::shared_ptr<VersionInfo> localVersionInfo;   // = nullptr // set by ReadLocalVersion
  static std::shared_ptr<VersionInfo> remoteVersionInfo;  // = nullptr // set by ToRemoteVersionInfo

  GloablVersionTool() = delete;

  // True when the persistent data folder lacks "config.bytes" or "versions.csv" (the first-start
  // copy must run); the missing file is logged. A failure while looking returns true unlogged.
  static bool NeedCopy();

  // Reads `path` + "/versions.csv" into a new localVersionInfo and returns it. An empty file (or
  // one opening with an empty line) is logged and gives nullptr, keeping the earlier manifest.
  // A missing file throws std::filesystem::filesystem_error.
  static std::shared_ptr<VersionInfo> ReadLocalVersion(const std::string& path);
  // The same for a fetched manifest text, into remoteVersionInfo; logs "remoteVersion = " + version.
  static std::shared_ptr<VersionInfo> ToRemoteVersionInfo(std::string_view content);

  // A manifest text read as the local file is (a three-field row takes the manifest's version)
  // into a manifest of its own: neither static field changes. Throws as ReadLocalVersion does;
  // absent for a text without a first line. For other manifests the launcher keeps, such as the
  // package's.
  static std::shared_ptr<VersionInfo> ParseVersionInfo(std::string_view content);

  // Download sets of the remote manifest against the local one; each adds the queued rows'
  // sizes to needDownLoadSize. All but GetGameNeedDownLoad need both manifests (std::runtime_error
  // otherwise); GetGameNeedDownLoad gives std::nullopt while there is no remote manifest.
  static std::shared_ptr<VersionFileInfo> CheckFileNeedDownLoad(std::string_view fileName);
  static std::optional<VersionFileQueue> GetNeedDownLoad(uint64_t& needDownLoadSize);
  static std::optional<VersionFileQueue> GetGameNeedDownLoad(std::string_view gameName,
                                                             uint64_t& needDownLoadSize);
  static std::optional<VersionFileQueue> GetNeedDownLoadWebgl(uint64_t& needDownLoadSize);

  // Records a downloaded file in the local manifest and stores the whole manifest as the
  // persistent data folder's "versions.csv" (atomically, flushed with its folder, owner-only).
  // File system failures throw
  // std::filesystem::filesystem_error.
  static void UpdateLocalVersion(std::shared_ptr<VersionFileInfo> curVFInfo);

  // Reads the package data folder's manifest over HTTP (where that folder is not a file system,
  // as in browser builds) into remoteVersionInfo, and hands it to `_callBack` on a later frame.
  // A failed request logs "OnReadWebglVersionInfoFail" and calls nothing.
  static void ReadStreamingAssetsVersion(std::function<void(std::shared_ptr<VersionInfo>)> _callBack);

  // The remote manifest's row of that path, or nullptr.
  static std::shared_ptr<VersionFileInfo> GetRemoreVersionFileInfo(std::string_view fileName);

  // Whole seconds since 1970-01-01 00:00:00 UTC; changes once a second.
  static int64_t GetTimeRandom();

 private:
  static void OnReadWebglVersionInfoSuccess(int32_t id, const std::string& content);
  static void OnReadWebglVersionInfoFail(int32_t id, const std::string& content);
  // Receiver of the manifest read by ReadStreamingAssetsVersion.
  static std::function<void(std::shared_ptr<VersionInfo>)> callBack;
};

}  // namespace Orvane
