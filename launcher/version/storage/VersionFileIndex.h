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
#include <utility>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/version/storage/LargeBlocks.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

class ORVANE_API VersionFileIndex {
 public:
  // An entry reads like a map's: first is the path (the row's own `path`, by reference), second
  // the row; `for (auto& [path, row] : index)` binds them.
  struct Entry {
    const RowText& first;
    std::shared_ptr<VersionFileInfo> second;  // never null

    explicit Entry(std::shared_ptr<VersionFileInfo> row) : first(row->path), second(std::move(row)) {}
    Entry(const Entry&) = default;
    Entry(Entry&&) noexcept = default;
    Entry& operator=(const Entry&) = delete;  // would rebind nothing: replace the whole entry
  };
  using key_type = RowText;
  using mapped_type = std::shared_ptr<VersionFileInfo>;
  using value_type = Entry;
  using size_type = size_t;
  using const_iterator = std::vector<Entry, LargeAllocator<Entry>>::const_iterator;
  using iterator = const_iterator;  // read only: rows change through the manifest

  VersionFileIndex() = default;
  VersionFileIndex(const VersionFileIndex&) = default;
  VersionFileIndex(VersionFileIndex&&) noexcept = default;
  VersionFileIndex& operator=(const VersionFileIndex& other) {
    VersionFileIndex copy(other);
    return *this = std::move(copy);
  }
  VersionFileIndex& operator=(VersionFileIndex&&) noexcept = default;

  // end() when the path is not indexed. Any text converts: std::string, a literal, a RowText.
  const_iterator find(std::string_view path) const;
  // The same, trying `hint` first: walking two manifests whose rows come in the same order, the
  // entry after the last one found is usually the next one wanted, and is found without hashing.
  const_iterator find(std::string_view path, const_iterator hint) const;
  bool contains(std::string_view path) const { return find(path) != end(); }
  size_t count(std::string_view path) const { return contains(path) ? 1 : 0; }
  // The row of the path; throws std::out_of_range when it is not indexed.
  const std::shared_ptr<VersionFileInfo>& at(std::string_view path) const;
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
  const_iterator cbegin() const { return entries_.begin(); }
  const_iterator cend() const { return entries_.end(); }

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
