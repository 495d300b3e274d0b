#pragma once
// Graphics: full-screen passes. Blit draws every pixel of the destination through a material's
// shader, with the source as the shader's picture; the destination's rows are split into bands
// run on the thread pool. Main thread (it waits for the pool).

#include <functional>

#include "engine/platform/Export.h"
#include "engine/ui/PixelRect.h"

namespace Engine {

class Texture2D;
class Material;

class ORVANE_API Graphics {
 public:
  // An empty (0 × 0) destination first takes the source's size; otherwise the source is
  // stretched over the destination (sampled per its filter mode). nullptr, or a material without
  // a shader, copies. A shader that throws leaves the destination partly drawn and the exception is
  // raised here once every band has finished. Throws std::invalid_argument, drawing nothing, for
  // a destination that is not RGBA32.
  static void Blit(const Texture2D& source, Texture2D& destination, Material* material = nullptr);
  // The same pass over the rows of `within` only (clipped to the destination, which must have its
  // size already): every pixel of those rows is drawn, the rest of the destination is left as it is.
  static void Blit(const Texture2D& source, Texture2D& destination, Material* material, PixelRect within);
  // One band of Blit, rows [firstRow, endRow) from the top, on the calling thread.
  static void BlitRows(const Texture2D& source, Texture2D& destination, const Material* material, int firstRow,
                       int endRow);
  // Runs rows(first, end) over [0, rowCount) in bands, on the thread pool and the calling thread,
  // and waits; rethrows the first band's exception. Bands are disjoint and each runs once.
  static void ForRows(int rowCount, const std::function<void(int first, int end)>& rows);
};

}  // namespace Engine
