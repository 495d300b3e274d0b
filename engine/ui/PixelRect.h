#pragma once
// PixelRect: a rectangle of whole pixels of a frame or texture, rows counted down from the top:
// columns [x0, x1) of rows [y0, y1). Empty when either range is.

#include <algorithm>

namespace Engine {

struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  // The pixels in both (empty when they do not meet).
  PixelRect Intersect(PixelRect o) const { return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)}; }
  bool Intersects(PixelRect o) const { return !Intersect(o).empty(); }
  // The smallest rectangle holding both; an empty one adds nothing.
  PixelRect Union(PixelRect o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace Engine
