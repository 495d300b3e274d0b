/*
 * Checks that ReadImageHeader gets the kind and size of a picture from its opening bytes and gives
 * nothing when the header is cut, misplaced or unknown. Small builders make PNG heads and JPEG
 * segments in memory, Join strings them together and Cut shortens them. The results form one
 * table, which a single loop checks row by row.
 */
#include "engine/data/ImageHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Most significant byte first, the order PNG uses: 8192 is 0x2000 and gives 00 00 20 00.
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

const Bytes Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG opening: the signature and an IHDR chunk (its checksum is not read).
Bytes PngHead(uint32_t width, uint32_t height, const char* type = "IHDR", uint32_t length = 13) {
  // The length parameter changes only the stated length; the data stays 13 bytes. The width ends
  // at 8 + 4 + 4 + 4 = 20, so a head cut to 20 bytes lacks its height.
  return Join({Signature, Be32(length), Bytes(type, type + 4), Be32(width), Be32(height), {8, 6, 0, 0, 0}, Be32(0)});
}

// JPEG pieces: the start of image, an APP0 segment, a frame header (SOFn) of a size, a scan
// header and the end.
const Bytes Soi = {0xFF, 0xD8};
// The stated length, 16, counts its own two bytes and the 14 after them but not the marker, so
// skipping by it lands on the next marker.
const Bytes App0 = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// The segment holds the height before the width, the reverse of the parameters: 640 by 480 is
// stored as 01 E0 02 80.
Bytes Sof(uint8_t n, uint16_t width, uint16_t height) {
  return {0xFF, n, 0x00, 0x11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3,
          1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
}
const Bytes Sos = {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0};
const Bytes Eoi = {0xFF, 0xD9};

// Several refused JPEG rows still end in a whole frame header, so a reader that merely searched
// for one would return 5 by 4 instead of nothing.
TEST(ImageHeader, ReadsTheSizeFromPngAndJpegHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<ImageKind> kind;  // absent: no header read
    // A signed 32-bit number could not hold the 4294967295 of the second PNG row.
    int64_t width = 0, height = 0;
  } cases[] = {
      {"PNG", PngHead(8192, 6144), ImageKind::Png, 8192, 6144},
      {"PNG larger than any decoder takes", PngHead(0xFFFFFFFF, 3), ImageKind::Png, 0xFFFFFFFF, 3},
      {"PNG stating no size", PngHead(0, 0), ImageKind::Png, 0, 0},
      {"PNG cut in its IHDR", Cut(PngHead(5, 5), 20), std::nullopt},
      {"PNG opening with another chunk", PngHead(5, 5, "tEXt"), std::nullopt},
      {"PNG with an IHDR of another length", PngHead(5, 5, "IHDR", 14), std::nullopt},
      {"baseline JPEG", Join({Soi, App0, Sof(0xC0, 640, 480), Sos, Eoi}), ImageKind::Jpeg, 640, 480},
      {"progressive JPEG", Join({Soi, Sof(0xC2, 3, 2), Sos, Eoi}), ImageKind::Jpeg, 3, 2},
      {"arithmetic JPEG", Join({Soi, Sof(0xC9, 16, 8)}), ImageKind::Jpeg, 16, 8},
      // Fill bytes, a stuffed zero and stray bytes before a marker are passed over, as libjpeg does.
      {"JPEG with fill and stray bytes", Join({Soi, {0xFF, 0xFF}, App0, {0x12, 0x34, 0xFF, 0x00}, Sof(0xC0, 7, 9)}),
       ImageKind::Jpeg, 7, 9},
      {"JPEG with a marker that stands alone", Join({Soi, {0xFF, 0xD3}, App0, Sof(0xC1, 2, 1)}), ImageKind::Jpeg, 2, 1},
      {"JPEG with a comment and tables", Join({Soi, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'}, {0xFF, 0xDB, 0x00, 0x02}, Sof(0xC0, 5, 4)}),
       ImageKind::Jpeg, 5, 4},
      {"JPEG scan before its frame", Join({Soi, App0, Sos, Sof(0xC0, 5, 4)}), std::nullopt},
      {"JPEG ending before its frame", Join({Soi, App0, Eoi, Sof(0xC0, 5, 4)}), std::nullopt},
      {"JPEG with a second start", Join({Soi, App0, Soi, Sof(0xC0, 5, 4)}), std::nullopt},
      {"JPEG with an unknown marker", Join({Soi, {0xFF, 0xC8, 0x00, 0x02}, Sof(0xC0, 5, 4)}), std::nullopt},
      {"JPEG cut in its frame header", Join({Soi, Cut(Sof(0xC0, 5, 4), 6)}), std::nullopt},
      {"JPEG whose segment runs past the end", Join({Soi, {0xFF, 0xE1, 0xFF, 0xF0}, Sof(0xC0, 5, 4)}), std::nullopt},
      {"JPEG without a frame", Join({Soi, App0}), std::nullopt},
      {"neither", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, std::nullopt},
      {"nothing", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ImageHeader> header = ReadImageHeader(c.bytes);
    // Once both agree and the empty case is skipped below, c.kind has a value and may be
    // dereferenced.
    ASSERT_EQ(header.has_value(), c.kind.has_value());
    if (!header) continue;
    EXPECT_EQ(header->kind, *c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

}  // namespace
