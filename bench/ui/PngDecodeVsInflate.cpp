// The start screen's picture decode beside zlib's inflate of the same compressed data (the PNG's
// IDAT stream): what decoding it with the system's zlib alone would cost, before any unfiltering.
// The decode inflates with libdeflate, so the ratio may come out below 1. The two take turns
// PAIRS times; prints the median of the pair ratios with their range. Both must produce what the
// header promises: the decode width x height RGBA pixels, the inflate height rows of
// 1 + width x 4 bytes (8-bit RGBA).
// Goal: decode / inflate <= 1.5.
//
//   png_decode_vs_inflate PICTURE.png [PAIRS=21]      (an 8-bit RGBA PNG, such as startBg.png)

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/File.h"
#include "engine/ui/Texture2D.h"

namespace {

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_decode_vs_inflate PICTURE.png [PAIRS=21]\n");
    return 2;
  }
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const std::string text = Engine::ReadWholeFile(argv[1]);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (text.size() < 33 || text.compare(1, 3, "PNG") != 0) {
    std::fprintf(stderr, "png_decode_vs_inflate: %s is not a PNG\n", argv[1]);
    return 2;
  }
  const uint32_t width = BigEndian(bytes + 16), height = BigEndian(bytes + 20);
  if (bytes[24] != 8 || bytes[25] != 6 || bytes[28] != 0) {
    std::fprintf(stderr, "png_decode_vs_inflate: needs an 8-bit RGBA picture without interlacing\n");
    return 2;
  }
  std::string idat;  // the compressed stream, from every IDAT chunk in order
  for (size_t at = 8; at + 12 <= text.size();) {
    const uint32_t length = BigEndian(bytes + at);
    if (at + 12 + length > text.size()) break;
    if (text.compare(at + 4, 4, "IDAT") == 0) idat.append(text, at + 8, length);
    at += 12 + length;
  }
  const size_t rowsBytes = size_t{height} * (1 + size_t{width} * 4);
  std::vector<uint8_t> inflated(rowsBytes);

  std::vector<double> ratios;
  double decodeTotal = 0, inflateTotal = 0;
  for (int i = 0; i < pairs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Engine::Texture2D texture;
    const bool decoded = texture.LoadImage(std::span(bytes, text.size()));
    const double decode = Seconds(t0);
    if (!decoded || texture.width() != static_cast<int>(width) || texture.height() != static_cast<int>(height)) {
      std::fprintf(stderr, "png_decode_vs_inflate: the decode failed\n");
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    uLongf size = static_cast<uLongf>(inflated.size());
    const int z = uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(idat.data()),
                             static_cast<uLong>(idat.size()));
    const double inflate = Seconds(t0);
    if (z != Z_OK || size != rowsBytes) {
      std::fprintf(stderr, "png_decode_vs_inflate: the inflate failed (%d, %lu bytes)\n", z, static_cast<unsigned long>(size));
      return 1;
    }
    ratios.push_back(decode / inflate);
    decodeTotal += decode;
    inflateTotal += inflate;
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  std::printf("%ux%u RGBA, %zu compressed bytes; mean decode %.3f ms, mean inflate %.3f ms\n", width, height,
              idat.size(), decodeTotal / pairs * 1e3, inflateTotal / pairs * 1e3);
  std::printf("decode / inflate: median %.2f (range %.2f-%.2f) over %d pairs (goal <= 1.5: %s)\n", median,
              ratios.front(), ratios.back(), pairs, median <= 1.5 ? "met" : "NOT met");
  return 0;
}
