#include "launcher/version/storage/VersionFileIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace Orvane {
namespace {

// 8 bytes at a time, each word mixed in by a multiplication, then a final avalanche so that the
// low bits (the slot) and the high bits (the tag) both depend on every byte.
uint64_t HashOf(std::string_view key) {
  constexpr uint64_t K = 0xbf58476d1ce4e5b9ull;
  const char* p = key.data();
  size_t n = key.size();
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  auto mix = [&h](uint64_t word) {
    h = (h ^ word) * K;
    h ^= h >> 31;
  };
  uint64_t word;
  for (; n >= 8; p += 8, n -= 8) {
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (n > 0) {
    word = 0;
    if (key.size() >= 8) {
      std::memcpy(&word, key.data() + key.size() - 8, 8);  // the last 8 bytes, overlapping
      word >>= 8 * (8 - n);
    } else {
      for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    mix(word);
  }
  h ^= h >> 30;
  h *= K;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

constexpr uint64_t EntryMask = 0xffffffffu;

}  // namespace

size_t VersionFileIndex::SlotOf(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash >> 32;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot >> 32) == tag && entries_[(slot & EntryMask) - 1].first == key) return i;
  }
}

VersionFileIndex::const_iterator VersionFileIndex::find(std::string_view path) const {
  if (entries_.empty()) return end();
  uint64_t slot = slots_[SlotOf(path, HashOf(path))];
  if (slot == 0) return end();
  return entries_.begin() + static_cast<ptrdiff_t>((slot & EntryMask) - 1);
}

VersionFileIndex::const_iterator VersionFileIndex::find(std::string_view path,
                                                       const_iterator hint) const {
  if (hint != end() && hint->first == path) return hint;
  return find(path);
}

const std::shared_ptr<VersionFileInfo>& VersionFileIndex::at(std::string_view path) const {
  auto it = find(path);
  if (it == end()) throw std::out_of_range("VersionFileIndex: no row for \"" + std::string(path) + "\"");
  return it->second;
}

void VersionFileIndex::insert_or_assign(std::shared_ptr<VersionFileInfo> row) {
  if ((entries_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
  uint64_t hash = HashOf(row->path);
  Insert(std::move(row), hash);
}

void VersionFileIndex::Assign(const std::vector<std::shared_ptr<VersionFileInfo>>& rows) {
  clear();
  reserve(rows.size());
  // The slots are met in random order, so each one is fetched a few rows ahead of its use.
  constexpr size_t Ahead = 8;
  const size_t mask = slots_.size() - 1;
  uint64_t hashes[Ahead];
  const size_t n = rows.size();
  for (size_t i = 0; i < n && i < Ahead; ++i) {
    hashes[i] = HashOf(rows[i]->path);
    __builtin_prefetch(&slots_[hashes[i] & mask]);
  }
  for (size_t i = 0; i < n; ++i) {
    uint64_t hash = hashes[i % Ahead];
    if (i + Ahead < n) {
      uint64_t next = HashOf(rows[i + Ahead]->path);
      __builtin_prefetch(&slots_[next & mask]);
      hashes[i % Ahead] = next;
    }
    Insert(rows[i], hash);
  }
}

void VersionFileIndex::Insert(std::shared_ptr<VersionFileInfo> row, uint64_t hash) {
  size_t i = SlotOf(row->path, hash);
  if (slots_[i] != 0) {
    // The entry's path refers to the row it holds: the new row's entry replaces it whole.
    Entry* entry = &entries_[(slots_[i] & EntryMask) - 1];
    std::destroy_at(entry);
    std::construct_at(entry, std::move(row));
    return;
  }
  entries_.emplace_back(std::move(row));
  slots_[i] = ((hash >> 32) << 32) | entries_.size();
}

void VersionFileIndex::reserve(size_t count) {
  entries_.reserve(count);
  size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

void VersionFileIndex::clear() {
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void VersionFileIndex::Rehash(size_t slotCount) {
  slots_.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    uint64_t hash = HashOf(entries_[e].first);
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = ((hash >> 32) << 32) | (e + 1);
  }
}

}  // namespace Orvane
