#pragma once
// One release's manifest: its version and one row per file. The local manifest says what is on
// the device, a remote one what should be there; comparing them ("this" local, the argument the
// target) yields the rows to download, as queues of the target's own row objects.
//
// infoList is the truth; infoDict is an index derived from it. AddFileInfo appends to the list
// only; every comparison rebuilds both manifests' indexes, a lookup rebuilds an empty one, and
// UpdateVersionFileInfo changes list and index together.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/data/Csv.h"
#include "engine/platform/Export.h"
#include "launcher/version/storage/VersionFileIndex.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

// Rows to download, first in first out, in the target's row order. A comparison never returns an
// empty queue: nothing to download is std::nullopt.
using VersionFileQueue = std::deque<std::shared_ptr<VersionFileInfo>>;

class ORVANE_API VersionInfo {
 public:
  std::string version;                                    // = "" // the manifest's version
  std::vector<std::shared_ptr<VersionFileInfo>> infoList;  // rows in file order; written by readers
  VersionFileIndex infoDict;                              // infoList by path; derived, see above

  VersionInfo() = default;

  // Appends the row to infoList only. Inline: readers call it once a row.
  void AddFileInfo(std::shared_ptr<VersionFileInfo> info) { infoList.push_back(std::move(info)); }
  // The row of that exact path, or nullptr. Rebuilds the index only when it is empty.
  std::shared_ptr<VersionFileInfo> GetVersionFileInfo(std::string_view fileName);

  // The target's row when that one file must be downloaded (missing here or another md5),
  // else nullptr (also when the target lacks it).
  std::shared_ptr<VersionFileInfo> DiffFile(VersionInfo& targetVersionInfo,
                                            std::string_view fileName);
  // Target rows to download at start-up. With ignorePrefix false, paths starting (ignoring case)
  // with "game_", "luabytes/game_", "lobby/prefabs/spine_lobby_", "lobby/prefabs/spine_logo" or
  // "logo_" are left out. Adds the queued rows' sizes to `size`.
  std::optional<VersionFileQueue> Diff(VersionInfo& targetVersionInfo, bool ignorePrefix,
                                       uint64_t& size);
  // Target rows of one game: lower-cased path starting with gameName + "/" or with
  // "luabytes/" + gameName. Adds the queued rows' sizes to `size`.
  std::optional<VersionFileQueue> DiffGame(VersionInfo& targetVersionInfo,
                                           std::string_view gameName, uint64_t& size);
  // Every target row that must be downloaded. Adds the queued rows' sizes to `size`.
  std::optional<VersionFileQueue> DiffAll(VersionInfo& targetVersionInfo, uint64_t& size);

  // Records one downloaded file, looking its path up in the index as it is (not rebuilt): a known
  // row takes VFInfo's md5 and size, keeping its version; otherwise VFInfo itself is indexed and
  // appended to infoList.
  void UpdateVersionFileInfo(std::shared_ptr<VersionFileInfo> VFInfo);

  // The manifest as a CSV document: no headers, the record [version], then one record per row of
  // infoList: path, md5, size in decimal, version.
  Engine::CsvDocument CreateCsvFile() const;

  // Sets each target row's version to this manifest's row version when the path and md5 match
  // here, else to the target's version. Returns the target.
  VersionInfo& UpdateVersion(VersionInfo& targetVersionInfo);

 private:
  static constexpr std::string_view specialPrefix = "game_";
  static constexpr std::string_view specialPrefixLua = "luabytes/game_";
  static constexpr std::string_view specialPrefixLobbyPrefab = "lobby/prefabs/spine_lobby_";
  static constexpr std::string_view specialPrefixLobbyPrefab2 = "lobby/prefabs/spine_logo";
  static constexpr std::string_view specialPrefixLobbyPrefab3 = "logo_";

  void CreateDict();
  // This manifest's index and the target's (one index when they are the same manifest).
  void CreateDicts(VersionInfo& target);
  static bool IsSpecial(std::string_view path);
  template <typename Select>
  std::optional<VersionFileQueue> Collect(VersionInfo& target, uint64_t& size, Select select);
};

}  // namespace Orvane
