#pragma once
// Texture2D: a picture in memory, RGBA with 8 bits per channel, rows in image order (row 0 is the
// top row, as PNG and JPEG store them). Decodes PNG and JPEG; encodes PNG for screenshots.
// Textures are assets: code holds them by std::shared_ptr.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"

namespace Engine {

// One RGBA8 pixel.
struct ORVANE_API Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(Color32 x, Color32 y) = default;
  // Each channel clamped to [0, 1] and rounded to the nearest of 0..255.
  static Color32 From(Color c);
};

class ORVANE_API Texture2D : public Object {
 public:
  // A width × height texture, every pixel `fill`. Throws std::invalid_argument for a negative size.
  explicit Texture2D(int width = 0, int height = 0, Color fill = Color::white());
  // A texture over given pixels (width × height × 4 bytes, image order). Throws
  // std::invalid_argument when the size and the byte count disagree.
  Texture2D(int width, int height, std::vector<uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  // width × height × 4 bytes, RGBA, row 0 at the top.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // The same bytes to write in place (full-screen passes fill rows from several threads).
  std::span<uint8_t> writablePixels() { return pixels_; }
  // Takes a new size, every pixel transparent black. Throws std::invalid_argument for a negative size.
  void Reinitialize(int width, int height);

  // The pixel at column x, row y from the top. Throws std::out_of_range outside the texture.
  Color32 GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, Color32 value);

  // Pictures LoadImage takes: at most this many pixels a side and in all (64 Mi pixels, 256 MiB
  // of RGBA), checked from the picture's header before any pixel memory is taken.
  static constexpr int MaxImageSide = 16384;
  static constexpr int64_t MaxImagePixels = int64_t{64} << 20;

  // Decodes PNG or JPEG bytes; the texture takes the picture's size. Returns false, leaving the
  // texture unchanged (size and pixels), when the bytes are not such a picture or it is larger
  // than the limits above.
  bool LoadImage(std::span<const uint8_t> bytes);
  // The texture as PNG bytes; empty for a texture without pixels. Each row's filter is chosen
  // for size.
  std::vector<uint8_t> EncodeToPNG() const;
  // The same with every row filtered against the one above (PNG filter Up): a few percent larger
  // for a smooth picture, and it decodes about three times faster than the Paeth rows the size
  // choice favours there. For pictures decoded while the app starts (main thread only: the
  // encoder's filter choice is process-wide while it runs).
  std::vector<uint8_t> EncodeToPNGQuickToDecode() const;

 private:
  size_t Offset(int x, int y) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace Engine
