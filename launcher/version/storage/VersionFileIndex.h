#pragma once
// The index of a manifest's rows by path, iterated in insertion order. Setting a path that is
// already there replaces its row in place, so for a repeated path the index holds the last row
// at the position of the first.
//
// The key of an entry is its row's own `path` (nothing is copied): change the path of a row only
// while it is in no index, or rebuild the index after. Lookups are by exact text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/version/storage/LargeBlocks.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

class ORVANE_API VersionFileIndex {
 public:
  struct Entry {
    std::shared_ptr<VersionFileInfo> row;  // never null
    std::string_view path() const { return row->path.view(); }
  };
  using const_iterator = std::vector<Entry, LargeAllocator<Entry>>::const_iterator;

  // end() when the path is not indexed.
  const_iterator find(std::string_view path) const;
  // The same, trying `hint` first: walking two manifests whose rows come in the same order, the
  // entry after the last one found is usually the next one wanted, and is found without hashing.
  const_iterator find(std::string_view path, const_iterator hint) const;
  bool contains(std::string_view path) const { return find(path) != end(); }
  // Adds the row under its path at the end, or replaces the row of that path (keeping its place).
  void insert_or_assign(std::shared_ptr<VersionFileInfo> row);
  // Replaces the content by the rows in order, as insert_or_assign of each would.
  void Assign(const std::vector<std::shared_ptr<VersionFileInfo>>& rows);
  // Makes room for `count` paths without rehashing.
  void reserve(size_t count);
  void clear();

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  void Rehash(size_t slotCount);
  void Insert(std::shared_ptr<VersionFileInfo> row, uint64_t hash);
  size_t SlotOf(std::string_view key, uint64_t hash) const;

  std::vector<Entry, LargeAllocator<Entry>> entries_;
  // Open addressing, linear probing: 0 = free, else (hash's upper 32 bits << 32) | (entry + 1).
  // The hash bits spare most probes a look at the row's path.
  std::vector<uint64_t, LargeAllocator<uint64_t>> slots_;
};

}  // namespace Orvane
