#include "launcher/version/storage/VersionFileIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace Orvane {
namespace {

uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

#if defined(__SIZEOF_INT128__)

// The two halves of the 128-bit product, folded into one another: every bit of either factor
// reaches most bits of the result.
uint64_t Fold(uint64_t a, uint64_t b) {
  const __uint128_t product = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// 16 bytes a step, each step one wide multiplication, then a last one, so that the low bits
// (the slot) and the high bits (the tag) both depend on every byte. About half the steps of a
// word-by-word hash for paths of a few dozen bytes.
uint64_t HashOf(std::string_view key) {
  constexpr uint64_t K0 = 0xa0761d6478bd642full;
  constexpr uint64_t K1 = 0xe7037ed1a0b428dbull;
  constexpr uint64_t K2 = 0x8ebc6af09c88c6e3ull;
  const char* p = key.data();
  const size_t n = key.size();
  uint64_t h = K0 ^ n;
  uint64_t a = 0, b = 0;
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) h = Fold(Load64(p + i) ^ K1, Load64(p + i + 8) ^ h);
    a = Load64(p + n - 16);  // the last 16 bytes, overlapping the step before
    b = Load64(p + n - 8);
  } else if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    a = first;
    b = last;
  } else if (n > 0) {
    a = (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
        (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) | static_cast<unsigned char>(p[n - 1]);
  }
  return Fold(K2 ^ n, Fold(a ^ K1, b ^ h));
}

#else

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
  for (; n >= 8; p += 8, n -= 8) mix(Load64(p));
  if (n > 0) {
    uint64_t word = 0;
    if (key.size() >= 8) {
      word = Load64(key.data() + key.size() - 8) >> (8 * (8 - n));  // the last 8 bytes, overlapping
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

#endif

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
