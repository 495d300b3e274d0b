#pragma once
// GlyphCache: rasterised glyphs kept for reuse, keyed by (font, pixel size, glyph id). Bounded by
// the bytes it holds (coverage plus a fixed cost per glyph); past the bound the glyphs used longest ago go first. Texts draw
// through the process's cache, Shared(). Main thread only.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "engine/platform/Export.h"
#include "engine/ui/Font.h"

namespace Engine {

class ORVANE_API GlyphCache {
 public:
  static constexpr size_t DefaultCapacityBytes = size_t{8} << 20;  // 8 MiB

  explicit GlyphCache(size_t capacityBytes = DefaultCapacityBytes) : capacity_(capacityBytes) {}

  // The glyph at `size64` (pixel size × 64), rasterised on a miss. The reference is valid until
  // the next Get or Clear.
  const GlyphBitmap& Get(const Font& font, uint32_t glyph, int32_t size64);

  void Clear();
  size_t hits() const { return hits_; }      // Gets served from the cache, since made or Clear
  size_t misses() const { return misses_; }  // Gets that rasterised, since made or Clear
  size_t size() const { return entries_.size(); }
  // Bytes held: at most the capacity, except that the glyph got last stays, however large.
  size_t bytes() const { return bytes_; }

  static GlyphCache& Shared();

 private:
  struct Key {
    int32_t font;  // instance id: never reused, so a dead font's glyphs are never served again
    int32_t size64;
    uint32_t glyph;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.font)) << 32) ^ static_cast<uint32_t>(k.size64);
      return std::hash<uint64_t>()(h * 0x9E3779B97F4A7C15ull ^ k.glyph);
    }
  };
  struct Entry {
    Key key;
    GlyphBitmap glyph;
  };

  static size_t Cost(const GlyphBitmap& glyph);

  size_t capacity_;
  size_t bytes_ = 0;
  size_t hits_ = 0;
  size_t misses_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> entries_;
};

}  // namespace Engine
