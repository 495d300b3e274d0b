/*
 * Compares a local manifest with a target one by path and md5 and yields the target's rows that
 * are new or changed. The comparisons first rebuild both path indexes from the row lists; Collect
 * then walks the target's index, with a filter from its caller deciding which paths count. Rows
 * are shared, so UpdateVersion and UpdateVersionFileInfo change them for whoever else holds them.
 */
#include "launcher/version/VersionInfo.h"

#include <utility>

#include "engine/platform/ThreadPool.h"

namespace Orvane {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the path, turned to lower case, begins with `prefix` (taken as it is).
bool LowerStartsWith(std::string_view path, std::string_view prefix, size_t at = 0) {
  // Characters before `at` are skipped unchecked: prefix "game_7" at 9 matches
  // "LuaBytes/Game_7/a". An upper-case letter in `prefix` can never match.
  if (path.size() < at + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(path[at + i]) != prefix[i]) return false;
  return true;
}

}  // namespace

void VersionInfo::CreateDict() {
  infoDict.Assign(infoList);
}

void VersionInfo::CreateDicts(VersionInfo& target) {
  // Two large indexes are built side by side; below some ten thousand rows the hand-over to a
  // pool thread costs more than it saves.
  constexpr size_t ParallelRows = 16384;
  // With one object on both sides, two tasks would rebuild the same index at once, so it is built
  // here a single time.
  if (&target == this || infoList.size() < ParallelRows || target.infoList.size() < ParallelRows) {
    CreateDict();
    if (&target != this) target.CreateDict();
    return;
  }
  Engine::ThreadPool::ForEach(2, [this, &target](size_t i) { (i == 0 ? *this : target).CreateDict(); });
}

std::shared_ptr<VersionFileInfo> VersionInfo::GetVersionFileInfo(std::string_view fileName) {
  // Built only while the index is empty: rows put straight into infoList later are not found until
  // CreateDict runs again.
  if (infoDict.empty()) CreateDict();
  auto it = infoDict.find(fileName);
  return it == infoDict.end() ? nullptr : it->second;
}

// Null means either that the target lacks the file or that both md5 are equal; a file missing
// locally yields the target's row.
std::shared_ptr<VersionFileInfo> VersionInfo::DiffFile(VersionInfo& targetVersionInfo,
                                                       std::string_view fileName) {
  CreateDicts(targetVersionInfo);
  auto target = targetVersionInfo.infoDict.find(fileName);
  if (target == targetVersionInfo.infoDict.end()) return nullptr;
  auto local = infoDict.find(fileName);
  if (local == infoDict.end()) return target->second;
  return local->second->md5 != target->second->md5 ? target->second : nullptr;
}

template <typename Select>
std::optional<VersionFileQueue> VersionInfo::Collect(VersionInfo& target, uint64_t& size,
                                                     Select select) {
  CreateDicts(target);
  VersionFileQueue queue;
  auto hint = infoDict.begin();
  for (const auto& entry : target.infoDict) {
    const auto& row = entry.second;
    if (!select(row->path)) continue;
    // Need test: no local row for the path, or another md5.
    auto local = infoDict.find(row->path, hint);
    // The hint moves just past the last match, which pays off when both indexes run in the same
    // order; a miss leaves it where it was.
    if (local != infoDict.end()) hint = local + 1;
    if (local != infoDict.end() && local->second->md5 == row->md5) continue;
    // Added to what the caller passed in, never reset, so a sum can run over several calls.
    size += row->size;
    queue.push_back(row);
  }
  if (queue.empty()) return std::nullopt;
  return queue;
}

bool VersionInfo::IsSpecial(std::string_view path) {
  return LowerStartsWith(path, specialPrefix) || LowerStartsWith(path, specialPrefixLua) ||
         LowerStartsWith(path, specialPrefixLobbyPrefab) ||
         LowerStartsWith(path, specialPrefixLobbyPrefab2) ||
         LowerStartsWith(path, specialPrefixLobbyPrefab3);
}

std::optional<VersionFileQueue> VersionInfo::Diff(VersionInfo& targetVersionInfo,
                                                  bool ignorePrefix, uint64_t& size) {
  return Collect(targetVersionInfo, size,
                 [ignorePrefix](std::string_view path) { return ignorePrefix || !IsSpecial(path); });
}

std::optional<VersionFileQueue> VersionInfo::DiffGame(VersionInfo& targetVersionInfo,
                                                      std::string_view gameName, uint64_t& size) {
  return Collect(targetVersionInfo, size, [gameName](std::string_view path) {
    // gameName + "/", or "luabytes/" + gameName with no "/" required after the name (so
    // "luabytes/game_70/" belongs to game_7 as well).
    if (LowerStartsWith(path, gameName) && path.size() > gameName.size() &&
        LowerAscii(path[gameName.size()]) == '/')
      return true;
    return LowerStartsWith(path, "luabytes/") && LowerStartsWith(path, gameName, 9);
  });
}

std::optional<VersionFileQueue> VersionInfo::DiffAll(VersionInfo& targetVersionInfo,
                                                     uint64_t& size) {
  return Diff(targetVersionInfo, true, size);
}

void VersionInfo::UpdateVersionFileInfo(std::shared_ptr<VersionFileInfo> VFInfo) {
  auto it = infoDict.find(VFInfo->path);
  if (it != infoDict.end()) {
    it->second->Reset(VFInfo->md5, VFInfo->size);
    return;
  }
  // Indexed first, because the move below leaves VFInfo empty.
  infoDict.insert_or_assign(VFInfo);
  infoList.push_back(std::move(VFInfo));
}

Engine::CsvDocument VersionInfo::CreateCsvFile() const {
  Engine::CsvDocument document;
  document.records.reserve(infoList.size() + 1);
  // The version stands alone in the first record, which is where ManifestReader::Read takes it
  // from.
  document.records.push_back({version});
  for (const auto& row : infoList)
    document.records.push_back({row->path.str(), row->md5.str(), std::to_string(row->size), row->version.str()});
  return document;
}

VersionInfo& VersionInfo::UpdateVersion(VersionInfo& targetVersionInfo) {
  CreateDicts(targetVersionInfo);
  auto hint = infoDict.begin();
  for (const auto& entry : targetVersionInfo.infoDict) {
    const auto& row = entry.second;
    auto local = infoDict.find(row->path, hint);
    if (local != infoDict.end()) hint = local + 1;
    // An unchanged file keeps its local version: with target version "8", a row whose local twin
    // has the same md5 and version "3" gets "3", while a new or changed one gets "8".
    if (local != infoDict.end() && local->second->md5 == row->md5)
      row->version = local->second->version;
    else
      row->version = targetVersionInfo.version;
  }
  return targetVersionInfo;
}

}  // namespace Orvane
