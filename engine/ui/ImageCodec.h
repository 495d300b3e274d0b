#pragma once
// ImageCodec: picture files to pixels and pixels to PNG files. Decodes PNG (any colour type and
// depth) and baseline or progressive JPEG to 8-bit RGBA; encodes 8-bit RGBA as PNG (stb's writer).
// The browser build decodes PNG only, through stb's PNG path. Texture2D::LoadImage and
// EncodeToPNG go through it.
//
//   std::optional<DecodedImage> picture = ImageCodec::Decode(bytes);    // absent: refused
//   std::vector<uint8_t> png = ImageCodec::EncodePng(w, h, picture->rgba);

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// A decoded picture.
struct ORVANE_API DecodedImage {
  int width = 0;              // pixels
  int height = 0;             // pixels
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, RGBA, row 0 at the top
};

// How EncodePng filters its rows. SmallestFile: each row's filter chosen for size. Up: every row
// against the one above, a few percent larger for a smooth picture, and about three times quicker
// to decode than the Paeth rows the size choice favours there.
enum class PngRowFilter { SmallestFile, Up };

namespace ImageCodec {

// Pictures Decode takes: at most this many pixels a side and in all (64 Mi pixels, 256 MiB of
// RGBA), checked from the picture's header before any pixel memory is taken.
inline constexpr int MaxSide = 16384;
inline constexpr int64_t MaxPixels = int64_t{64} << 20;

// The picture `bytes` hold; absent when they are not a PNG or JPEG, are damaged, the picture is
// larger than the limits above, or it decodes to another size than its header states
// (ReadImageHeader, by which a bundle counts its pictures' pixels). PNG: 16-bit samples keep their high byte, tRNS becomes alpha,
// no gamma is applied. JPEG: opaque; damaged scan data the decoder can read past still gives a
// picture, a header or marker it cannot read does not.
ORVANE_API std::optional<DecodedImage> Decode(std::span<const uint8_t> bytes);

// width × height pixels of 8-bit RGBA (width × height × 4 bytes, row 0 at the top) as PNG bytes;
// empty when there are no pixels or the byte count does not match the size. With Up: main thread
// only (stb's filter choice is process-wide while it runs).
ORVANE_API std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> rgba,
                                         PngRowFilter filter = PngRowFilter::SmallestFile);

}  // namespace ImageCodec
}  // namespace Engine
