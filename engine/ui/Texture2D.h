#pragma once
// Texture2D: a picture in memory, rows in image order (row 0 is the top row, as PNG and JPEG
// store them). Loads PNG and JPEG (the browser build: PNG only) and saves PNG for screenshots,
// through ImageCodec. Textures are assets: code holds them by std::shared_ptr.
//
// Formats: RGBA32 (8 bits a channel) or Alpha8 (one 8-bit alpha channel, as a waveform or a mask
// is kept). Whatever the format, pixels() is the RGBA form that drawing and passes read; an
// Alpha8 texture keeps both its own bytes (rawData) and that form, white with its alpha.
//
//   auto grad = std::make_shared<Texture2D>(2048, 1, TextureFormat::Alpha8, false);
//   grad->wrapMode(TextureWrapMode::Clamp);
//   grad->filterMode(FilterMode::Bilinear);
//   for (int i = 0; i < 2048; ++i) grad->SetPixel(i, 0, Color{v, v, v, v});
//   grad->Apply();                               // rebuilds the mip levels, when it has them
//   Color c = grad->Sample({u, 0.5f});           // as shaders sample: honours wrap and filter

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "engine/ui/ImageCodec.h"

namespace Engine {

// One RGBA8 pixel.
struct ORVANE_API Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(Color32 x, Color32 y) = default;
  // Each channel clamped to [0, 1] and rounded to the nearest of 0..255.
  static Color32 From(Color c);
};

enum class TextureFormat { RGBA32, Alpha8 };
// What sampling does with coordinates outside [0, 1].
enum class TextureWrapMode { Repeat, Clamp };
// Point: the nearest texel. Bilinear: the four nearest, weighted by distance.
enum class FilterMode { Point, Bilinear };

class ORVANE_API Texture2D : public Object {
 public:
  // A width × height texture, every pixel `fill`. Throws std::invalid_argument for a negative size.
  explicit Texture2D(int width = 0, int height = 0, Color fill = Color::white());
  // A texture over given pixels (width × height × 4 bytes, image order). Throws
  // std::invalid_argument when the size and the byte count disagree.
  Texture2D(int width, int height, std::vector<uint8_t> rgba);
  // A width × height texture of `format`, every texel transparent black; with `mipChain`, the
  // mip levels down to 1 × 1 as well. Throws std::invalid_argument for a negative size.
  Texture2D(int width, int height, TextureFormat format, bool mipChain);

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  // Levels kept: 1 without a mip chain, else 1 + floor(log2(max(width, height))).
  int mipmapCount() const { return 1 + static_cast<int>(mips_.size()); }

  TextureWrapMode wrapMode() const { return wrapMode_; }       // = Clamp
  void wrapMode(TextureWrapMode value) { wrapMode_ = value; Touch(); }
  FilterMode filterMode() const { return filterMode_; }        // = Point
  void filterMode(FilterMode value) { filterMode_ = value; Touch(); }

  // Changes each time the texture may have changed what it shows (its pixels, size, wrap or filter
  // mode; writablePixels counts as a change when it is called), never going back to an earlier
  // value: the renderer keeps what it drew from a texture while this stays.
  uint64_t changeCount() const { return changeCount_; }

  // width × height × 4 bytes, RGBA, row 0 at the top (level 0). For Alpha8: white with the alpha.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // The same bytes to write in place (full-screen passes fill rows from several threads). RGBA32
  // only: throws std::logic_error for an Alpha8 texture, whose own bytes would be left behind.
  std::span<uint8_t> writablePixels();
  // The texture's own bytes, row 0 at the top: RGBA32 4 a texel (= pixels()), Alpha8 1 a texel.
  std::span<const uint8_t> rawData() const;
  // Takes a new size, every pixel transparent black (mip levels too). Keeps the format. Throws
  // std::invalid_argument for a negative size.
  void Reinitialize(int width, int height);

  // The pixel at column x, row y from the top. Throws std::out_of_range outside the texture.
  // In an Alpha8 texture a write keeps only the alpha; a read is white with that alpha.
  Color32 GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, Color32 value);
  Color GetPixel(int x, int y) const;
  // Each channel clamped to [0, 1] and rounded to 8 bits, as Color32::From.
  void SetPixel(int x, int y, Color value) { SetPixel32(x, y, Color32::From(value)); }
  // Makes the mip levels follow level 0 (a box filter, level by level) when `updateMipmaps` and the
  // texture has them. Writes to level 0 show in drawing at once; levels 1 and up only after Apply.
  void Apply(bool updateMipmaps = true);

  // The texture at `uv` as shaders read it: (0, 0) is the bottom-left corner, (1, 1) the top-right,
  // a texel's centre at ((x + 0.5) / width, 1 - (y + 0.5) / height). Outside [0, 1] per wrapMode,
  // blended per filterMode; NaN or an infinity reads as 0. `level` picks a mip level (clamped to
  // those kept). A texture without pixels reads transparent black.
  Color Sample(Vector2 uv, int level = 0) const;

  // Pictures LoadImage takes: those ImageCodec decodes (at most 16384 pixels a side and 64 Mi
  // pixels in all, checked from the picture's header before any pixel memory is taken).
  static constexpr int MaxImageSide = ImageCodec::MaxSide;
  static constexpr int64_t MaxImagePixels = ImageCodec::MaxPixels;

  // Decodes PNG or JPEG bytes; the texture takes the picture's size and becomes RGBA32 (mip
  // levels rebuilt when it has them). Returns false, leaving the texture unchanged (size and
  // pixels), when the bytes are not such a picture or it is larger than the limits above.
  bool LoadImage(std::span<const uint8_t> bytes);
  // The texture (its RGBA form) as PNG bytes; empty for a texture without pixels. Each row's
  // filter is chosen for size.
  std::vector<uint8_t> EncodeToPNG() const;
  // The same with every row filtered against the one above (PNG filter Up): a few percent larger
  // for a smooth picture, and it decodes about three times faster than the Paeth rows the size
  // choice favours there. For pictures decoded while the app starts (main thread only: the
  // encoder's filter choice is process-wide while it runs).
  std::vector<uint8_t> EncodeToPNGQuickToDecode() const;

 private:
  size_t Offset(int x, int y) const;
  // A new changeCount().
  void Touch() { ++changeCount_; }
  // Sizes the mip levels for the present size (transparent black), when there is a chain.
  void ResizeMips();

  int width_ = 0;
  int height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA32;
  TextureWrapMode wrapMode_ = TextureWrapMode::Clamp;
  FilterMode filterMode_ = FilterMode::Point;
  bool mipChain_ = false;
  uint64_t changeCount_ = 0;
  std::vector<uint8_t> pixels_;              // level 0, RGBA
  std::vector<uint8_t> alpha_;               // Alpha8 only: level 0's own bytes
  std::vector<std::vector<uint8_t>> mips_;   // levels 1.., RGBA, each half the last (at least 1)
};

}  // namespace Engine
