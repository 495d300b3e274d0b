#pragma once
// ImageHeader: what a PNG or JPEG file says of its picture before any pixel: its kind and its
// size, read from the header alone (PNG: the IHDR chunk, which must come first; JPEG: the first
// frame header, found by walking the markers before it as libjpeg walks them). A bundle counts
// its pictures' pixels by it before handing them out, and the image codec decodes a picture only
// when its decoder reads the same size, so what was counted is what a decode takes.
//
//   std::optional<ImageHeader> header = ReadImageHeader(bytes);   // absent: no such header
//   int64_t pixels = header->width * header->height;

#include <cstdint>
#include <optional>
#include <span>

#include "engine/platform/Export.h"

namespace Engine {

enum class ImageKind { Png, Jpeg };

struct ORVANE_API ImageHeader {
  ImageKind kind = ImageKind::Png;
  int64_t width = 0;   // pixels, as the header states it (0 when it states none)
  int64_t height = 0;  // pixels, as the header states it
};

// The bytes open with PNG's signature / with JPEG's start-of-image marker.
ORVANE_API bool IsPng(std::span<const uint8_t> bytes);
ORVANE_API bool IsJpeg(std::span<const uint8_t> bytes);

// The header of the picture in `bytes`; absent when they are neither kind or the header is cut
// short, missing or out of order (a JPEG scan before its frame header, say). A size of 0 is given
// as stated: no decoder takes it.
ORVANE_API std::optional<ImageHeader> ReadImageHeader(std::span<const uint8_t> bytes);

}  // namespace Engine
