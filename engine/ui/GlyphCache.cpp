/*
 * A list in order of use owns the glyphs and a map holds iterators into it; Get updates both
 * together.
 */
#include "engine/ui/GlyphCache.h"

namespace Engine {

size_t GlyphCache::Cost(const GlyphBitmap& glyph) { return glyph.coverage.size() + sizeof(Entry); }

const GlyphBitmap& GlyphCache::Get(const Font& font, uint32_t glyph, int32_t size64) {
  Key key{font.GetInstanceID(), size64, glyph};
  if (auto it = entries_.find(key); it != entries_.end()) {
    ++hits_;
    // Relinks the node without copying it, so the iterator in the map stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->glyph;
  }
  ++misses_;
  order_.push_front({key, font.Rasterize(glyph, size64)});
  entries_.emplace(key, order_.begin());
  bytes_ += Cost(order_.front().glyph);
  while (bytes_ > capacity_ && order_.size() > 1) {
    Entry& last = order_.back();
    bytes_ -= Cost(last.glyph);
    // Must precede pop_back, which destroys the node that holds this key.
    entries_.erase(last.key);
    order_.pop_back();
  }
  return order_.front().glyph;
}

void GlyphCache::Clear() {
  order_.clear();
  entries_.clear();
  bytes_ = 0;
  hits_ = 0;
  misses_ = 0;
}

GlyphCache& GlyphCache::Shared() {
  static GlyphCache cache;
  return cache;
}

}  // namespace Engine
