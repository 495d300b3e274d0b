#include "engine/data/ImageHeader.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace Engine {
namespace {

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian16(std::span<const uint8_t> b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) { return BigEndian16(b, at) << 16 | BigEndian16(b, at + 2); }

std::optional<ImageHeader> ReadPng(std::span<const uint8_t> b) {
  // The signature, then IHDR: its length (13), its type, the width and the height.
  constexpr size_t At = sizeof PngSignature;
  if (b.size() < At + 16 || BigEndian32(b, At) != 13 || !std::equal(b.begin() + At + 4, b.begin() + At + 8, "IHDR"))
    return std::nullopt;
  return ImageHeader{ImageKind::Png, BigEndian32(b, At + 8), BigEndian32(b, At + 12)};
}

// The markers up to the first frame header, as libjpeg reads them (jdmarker.c): bytes before a
// marker's 0xFF are skipped, and so are fill bytes of 0xFF and a stuffed 0xFF 0x00; markers
// without parameters (RSTn, TEM) stand alone; the others give their length, which counts itself.
std::optional<ImageHeader> ReadJpeg(std::span<const uint8_t> b) {
  size_t at = 2;  // past the start of image
  while (true) {
    uint8_t marker = 0;
    while (marker == 0) {
      while (at < b.size() && b[at] != 0xFF) ++at;
      while (at < b.size() && b[at] == 0xFF) ++at;
      if (at >= b.size()) return std::nullopt;
      marker = b[at++];
    }
    switch (marker) {
      case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        // Length, sample precision, number of lines (height), samples a line (width).
        if (b.size() - at < 7) return std::nullopt;
        return ImageHeader{ImageKind::Jpeg, BigEndian16(b, at + 5), BigEndian16(b, at + 3)};
      case 0x01: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        continue;
      case 0xC4: case 0xCC: case 0xDB: case 0xDC: case 0xDD: case 0xFE:
        break;
      default:
        if (marker >= 0xE0 && marker <= 0xEF) break;  // APPn
        // A second start of image, a scan or the end before any frame header, or a marker
        // libjpeg does not know: it refuses the file there.
        return std::nullopt;
    }
    if (b.size() - at < 2) return std::nullopt;
    at += std::max<size_t>(BigEndian16(b, at), 2);
  }
}

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof PngSignature &&
         std::equal(std::begin(PngSignature), std::end(PngSignature), bytes.begin());
}

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<ImageHeader> ReadImageHeader(std::span<const uint8_t> bytes) {
  if (IsPng(bytes)) return ReadPng(bytes);
  if (IsJpeg(bytes)) return ReadJpeg(bytes);
  return std::nullopt;
}

}  // namespace Engine
