#include "engine/ui/Texture2D.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#if !defined(__EMSCRIPTEN__)  // the browser build's sysroot has no zlib (the case using it stays out there)
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Engine;

namespace {

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* bytes = static_cast<uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// 3 × 2 pixels, each different, one half transparent.
const std::vector<uint8_t> kPixels = {
    255, 0,   0,   255, /**/ 0,  255, 0,   255, /**/ 0,   0,   255, 255,  // top row
    10,  20,  30,  128, /**/ 40, 50,  60,  255, /**/ 255, 255, 255, 0,    // bottom row
};

std::vector<uint8_t> Png(int w, int h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(Append, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A refused picture leaves the texture as it was: its size and its pixels.
void ExpectRefusedAndUnchanged(const std::vector<uint8_t>& bytes) {
  Texture2D texture(2, 2, Color{1, 0, 0, 1});
  const std::vector<uint8_t> before = texture.pixels();
  EXPECT_FALSE(texture.LoadImage(bytes));
  EXPECT_EQ(texture.width(), 2);
  EXPECT_EQ(texture.height(), 2);
  EXPECT_EQ(texture.pixels(), before);
}

TEST(Texture2DTest, DecodesPngExactly) {
  std::vector<uint8_t> png = Png(3, 2, kPixels);
  ASSERT_FALSE(png.empty());
  Texture2D texture;
  ASSERT_TRUE(texture.LoadImage(png));
  EXPECT_EQ(texture.width(), 3);
  EXPECT_EQ(texture.height(), 2);
  EXPECT_EQ(texture.pixels(), kPixels);
  EXPECT_EQ(texture.GetPixel32(0, 1), (Color32{10, 20, 30, 128}));  // row 1 is the lower row
}

TEST(Texture2DTest, DecodesJpegToOpaquePixelsOfItsSize) {
  const int w = 16, h = 8;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {200, 40, 90});
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(stbi_write_jpg_to_func(Append, &jpeg, w, h, 3, rgb.data(), 95));
  Texture2D texture(2, 2);
  ASSERT_TRUE(texture.LoadImage(jpeg));
  ASSERT_EQ(texture.width(), w);
  ASSERT_EQ(texture.height(), h);
  for (auto [x, y] : {std::pair{0, 0}, {15, 7}, {8, 3}}) {
    Color32 c = texture.GetPixel32(x, y);
    EXPECT_NEAR(c.r, 200, 8);  // JPEG is lossy
    EXPECT_NEAR(c.g, 40, 8);
    EXPECT_NEAR(c.b, 90, 8);
    EXPECT_EQ(c.a, 255);
  }
}

TEST(Texture2DTest, RejectedBytesLeaveTextureUnchanged) {
  std::vector<uint8_t> png = Png(3, 2, kPixels);
  std::vector<uint8_t> bmp;
  stbi_write_bmp_to_func(Append, &bmp, 3, 2, 4, kPixels.data());
  const std::string text = "not a picture at all";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {text.begin(), text.end()}},
      {"truncated PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}},
      {"PNG signature only", {png.begin(), png.begin() + 8}},
      {"BMP (not PNG or JPEG)", bmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedAndUnchanged(c.bytes);
  }
}

TEST(Texture2DTest, ConstructionFillsAndChecksSizes) {
  Texture2D texture(2, 3, Color{0, 0.5f, 1, 1});
  EXPECT_EQ(texture.pixels().size(), 2u * 3u * 4u);
  EXPECT_EQ(texture.GetPixel32(1, 2), (Color32{0, 128, 255, 255}));
  EXPECT_THROW(texture.GetPixel32(2, 0), std::out_of_range);
  EXPECT_THROW(Texture2D(-1, 4), std::invalid_argument);
  EXPECT_THROW(Texture2D(2, 2, std::vector<uint8_t>(15)), std::invalid_argument);
  EXPECT_TRUE(Texture2D().EncodeToPNG().empty());
}

TEST(Texture2DTest, EncodedPngDecodesToSamePixels) {
  Texture2D original(3, 2, kPixels);
  Texture2D copy;
  ASSERT_TRUE(copy.LoadImage(original.EncodeToPNG()));
  EXPECT_EQ(copy.width(), 3);
  EXPECT_EQ(copy.pixels(), kPixels);
}

#if !defined(__EMSCRIPTEN__)
// The start-up form: every row filtered by Up (the filter byte that opens each inflated row),
// the same pixels back, and the encoder's own choice in place again for later encodes.
TEST(Texture2DTest, QuickToDecodePngFiltersEveryRowByUpAndDecodesToSamePixels) {
  constexpr int Width = 64, Height = 48;
  std::vector<uint8_t> smooth(static_cast<size_t>(Width) * Height * 4);
  for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<uint8_t>((i / 4 % Width) + (i / 4 / Width) * 2 + i % 4);
  const Texture2D original(Width, Height, smooth);
  const std::vector<uint8_t> png = original.EncodeToPNGQuickToDecode();
  EXPECT_EQ(stbi_write_force_png_filter, -1) << "the encoder chooses again afterwards";
  Texture2D copy;
  ASSERT_TRUE(copy.LoadImage(png));
  EXPECT_EQ(copy.pixels(), smooth);

  std::string idat;
  auto be = [&](size_t at) { return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3]; };
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + be(at))
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == "IDAT")
      idat.append(reinterpret_cast<const char*>(png.data()) + at + 8, be(at));
  const size_t stride = 1 + Width * 4;
  std::vector<uint8_t> rows(stride * Height);
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())), Z_OK);
  ASSERT_EQ(size, rows.size());
  for (int y = 0; y < Height; ++y) EXPECT_EQ(rows[y * stride], 2) << "row " << y;
}
#endif

// ---- pictures built byte by byte, so their decoded pixels are known exactly

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, Crc32(png.data() + start, png.size() - start));
}

// A PNG of `rows` (each already prefixed with its filter byte), stored uncompressed in zlib.
std::vector<uint8_t> BuildPng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, const std::vector<uint8_t>& rows,
                              const std::vector<std::pair<const char*, std::vector<uint8_t>>>& extra = {}) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, w);
  Put32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  for (const auto& [type, data] : extra) Chunk(png, type, data);
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < rows.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, rows.size() - at);
    z.push_back(at + n >= rows.size() ? 1 : 0);
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), rows.begin() + static_cast<long>(at), rows.begin() + static_cast<long>(at + n));
    if (rows.empty()) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : rows) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// A 1-bit grey picture of the given size, all black.
std::vector<uint8_t> BlackPng(uint32_t w, uint32_t h) {
  const size_t row = 1 + (w + 7) / 8;
  return BuildPng(w, h, 1, 0, std::vector<uint8_t>(row * h, 0));
}

TEST(Texture2DTest, DecodesEveryPngColourTypeToKnownRgba) {
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    std::vector<uint8_t> rgba;  // 2 x 1 pixels
  } cases[] = {
      {"1-bit grey", BuildPng(2, 1, 1, 0, {0, 0b0100'0000}), {0, 0, 0, 255, 255, 255, 255, 255}},
      {"8-bit grey with a transparent grey",
       BuildPng(2, 1, 8, 0, {0, 7, 200}, {{"tRNS", {0, 7}}}),
       {7, 7, 7, 0, 200, 200, 200, 255}},
      {"grey and alpha", BuildPng(2, 1, 8, 4, {0, 9, 80, 250, 255}), {9, 9, 9, 80, 250, 250, 250, 255}},
      {"16-bit RGB keeps the high byte",
       BuildPng(2, 1, 16, 2, {0, 0x12, 0xFF, 0x34, 0x01, 0x56, 0x80, 0xFF, 0xFF, 0, 0xFF, 0x7F, 0x00}),
       {0x12, 0x34, 0x56, 255, 0xFF, 0, 0x7F, 255}},
      {"palette with transparency",
       BuildPng(2, 1, 8, 3, {0, 1, 0}, {{"PLTE", {10, 20, 30, 40, 50, 60}}, {"tRNS", {255, 100}}}),
       {40, 50, 60, 100, 10, 20, 30, 255}},
      {"RGBA, rows filtered (Sub)", BuildPng(2, 1, 8, 6, {1, 10, 20, 30, 40, 5, 5, 5, 5}),
       {10, 20, 30, 40, 15, 25, 35, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texture2D texture;
    ASSERT_TRUE(texture.LoadImage(c.png));
    EXPECT_EQ(texture.width(), 2);
    EXPECT_EQ(texture.height(), 1);
    EXPECT_EQ(texture.pixels(), c.rgba);
  }
}

TEST(Texture2DTest, DecodesJpegBlocksToKnownColours) {
  // Four 8 x 8 blocks of flat colour at the highest quality (no subsampling): each block decodes
  // to its colour within the rounding of the colour conversion.
  const int w = 32, h = 8;
  const std::array<std::array<uint8_t, 3>, 4> colours = {{{255, 0, 0}, {0, 255, 0}, {20, 40, 200}, {128, 128, 128}}};
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), colours[static_cast<size_t>(x / 8)].begin(),
                                           colours[static_cast<size_t>(x / 8)].end());
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(stbi_write_jpg_to_func(Append, &jpeg, w, h, 3, rgb.data(), 100));
  Texture2D texture;
  ASSERT_TRUE(texture.LoadImage(jpeg));
  ASSERT_EQ(texture.width(), w);
  ASSERT_EQ(texture.height(), h);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const auto& want = colours[static_cast<size_t>(x / 8)];
      Color32 c = texture.GetPixel32(x, y);
      EXPECT_NEAR(c.r, want[0], 2);
      EXPECT_NEAR(c.g, want[1], 2);
      EXPECT_NEAR(c.b, want[2], 2);
      EXPECT_EQ(c.a, 255);
    }
  }
}

#if !defined(__EMSCRIPTEN__)
// `rows` as a zlib stream.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& rows) {
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> z(size);
  EXPECT_EQ(compress2(z.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6), Z_OK);
  z.resize(size);
  return z;
}

// An 8-bit RGBA PNG whose image data is the stream `z`, split over IDAT chunks of at most `piece`
// bytes (an empty IDAT after the first when there are several), with `extra` chunks before the
// image data.
std::vector<uint8_t> RgbaPngOfStream(uint32_t w, uint32_t h, const std::vector<uint8_t>& z, size_t piece,
                                     const std::vector<std::pair<const char*, std::vector<uint8_t>>>& extra = {}) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, w);
  Put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  for (const auto& [type, data] : extra) Chunk(png, type, data);
  for (size_t at = 0; at < z.size(); at += piece) {
    const size_t end = std::min(z.size(), at + piece);
    Chunk(png, "IDAT", {z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(end)});
    if (at == 0 && piece < z.size()) Chunk(png, "IDAT", {});
  }
  Chunk(png, "IEND", {});
  return png;
}

// An 8-bit RGBA PNG of `rows` (each opening with its filter byte), deflated by zlib.
std::vector<uint8_t> DeflatedRgbaPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rows, size_t piece,
                                     const std::vector<std::pair<const char*, std::vector<uint8_t>>>& extra = {}) {
  return RgbaPngOfStream(w, h, Deflated(rows), piece, extra);
}

// Rows of seeded noise, the filter bytes taking turns through all five filters.
std::vector<uint8_t> NoiseRows(uint32_t w, uint32_t h, unsigned seed = 7) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < h; ++y) {
    rows.push_back(static_cast<uint8_t>(y % 5));
    for (uint32_t i = 0; i < w * 4; ++i) {
      seed = seed * 1103515245u + 12345u;
      rows.push_back(static_cast<uint8_t>(seed >> 16));
    }
  }
  return rows;
}

// An RGBA picture decodes to the same pixels whether or not it carries other chunks (a text
// chunk here), across all five row filters, an odd width and enough rows to pass through the
// decoder's buffer several times.
TEST(Texture2DTest, RgbaPngDecodesTheSameWithOrWithoutOtherChunks) {
  const uint32_t w = 37, h = 1200;
  const std::vector<uint8_t> rows = NoiseRows(w, h);
  const std::vector<uint8_t> plain = DeflatedRgbaPng(w, h, rows, 10000);
  const std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
  const std::vector<uint8_t> annotated = DeflatedRgbaPng(w, h, rows, 10000, {{"tEXt", text}});
  const std::vector<uint8_t> oneChunk = DeflatedRgbaPng(w, h, rows, size_t{1} << 20);
  Texture2D a, b, c;
  ASSERT_TRUE(a.LoadImage(plain));
  ASSERT_TRUE(b.LoadImage(annotated));
  ASSERT_TRUE(c.LoadImage(oneChunk));
  ASSERT_EQ(a.width(), 37);
  ASSERT_EQ(a.height(), 1200);
  EXPECT_TRUE(a.pixels() == b.pixels());
  EXPECT_TRUE(a.pixels() == c.pixels()) << "image data in one IDAT chunk or in several";
  // The first row (filter None) is its bytes as they are.
  EXPECT_TRUE(std::equal(rows.begin() + 1, rows.begin() + 1 + w * 4, a.pixels().begin()));
}

// Damage in the image data of such a picture is refused as for any other, the texture unchanged.
TEST(Texture2DTest, RefusesRgbaPngWithDamagedImageData) {
  const uint32_t w = 5, h = 40;
  const std::vector<uint8_t> rows = NoiseRows(w, h);
  const size_t stride = 1 + w * 4;
  auto withRows = [&](const std::vector<uint8_t>& r) { return DeflatedRgbaPng(w, h, r, 64); };
  std::vector<uint8_t> badFilter = rows;
  badFilter[3 * stride] = 5;
  std::vector<uint8_t> badCrc = withRows(rows);
  badCrc[badCrc.size() - 30] ^= 0x40;  // in the last IDAT chunk's data
  std::vector<uint8_t> cutOff = withRows(rows);
  // Drop the last IDAT chunk (before IEND's 12 bytes): the stream ends early.
  const std::vector<uint8_t> iend(cutOff.end() - 12, cutOff.end());
  size_t last = 8;
  for (size_t at = 8; at + 12 <= cutOff.size() - 12;) {
    const uint32_t length = (uint32_t{cutOff[at]} << 24) | (uint32_t{cutOff[at + 1]} << 16) |
                            (uint32_t{cutOff[at + 2]} << 8) | cutOff[at + 3];
    last = at;
    at += 12 + length;
  }
  cutOff.resize(last);
  cutOff.insert(cutOff.end(), iend.begin(), iend.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a filter byte of 5", withRows(badFilter)},
      {"a damaged IDAT checksum", badCrc},
      {"the stream cut off", cutOff},
      {"a row fewer than the header says", withRows({rows.begin(), rows.end() - static_cast<long>(stride)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedAndUnchanged(c.bytes);
  }
  Texture2D whole;
  EXPECT_TRUE(whole.LoadImage(withRows(rows))) << "the undamaged picture is taken";
}

// Image data that does not inflate to exactly the rows the header promises, or whose stream is
// damaged under intact chunk checksums, in one IDAT chunk or split over several: a stream that
// is short or damaged is refused; one with more after the rows (more rows, bytes after the
// stream) or that ends without its Adler-32 gives the rows the header names, as libspng reads
// such a picture.
TEST(Texture2DTest, RgbaPngWhoseStreamDoesNotMatchItsRows) {
  const uint32_t w = 6, h = 30;
  const std::vector<uint8_t> rows = NoiseRows(w, h, 11);
  const size_t stride = 1 + w * 4;
  Texture2D exact;
  ASSERT_TRUE(exact.LoadImage(RgbaPngOfStream(w, h, Deflated(rows), 50)));
  auto longer = [&](size_t bytes) {
    std::vector<uint8_t> r = rows;
    r.insert(r.end(), rows.begin() + static_cast<long>(stride), rows.begin() + static_cast<long>(stride + bytes));
    return Deflated(r);
  };
  std::vector<uint8_t> badAdler = Deflated(rows);
  badAdler.back() ^= 0x01;
  std::vector<uint8_t> trailing = Deflated(rows);
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> z;
    bool taken;
  } cases[] = {
      {"a byte short", Deflated({rows.begin(), rows.end() - 1}), false},
      {"a damaged Adler-32", badAdler, false},
      {"a row more than the header says", longer(stride), true},
      {"half a row more", longer(stride / 2), true},
      {"a byte more", longer(1), true},
      {"bytes after the stream", trailing, true},
      {"the Adler-32 cut off", {badAdler.begin(), badAdler.end() - 4}, true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.z.size(), size_t{50}}) {
      SCOPED_TRACE(std::string(c.what) + (piece == c.z.size() ? ", one IDAT" : ", several IDAT"));
      const std::vector<uint8_t> png = RgbaPngOfStream(w, h, c.z, piece);
      if (!c.taken) {
        ExpectRefusedAndUnchanged(png);
        continue;
      }
      Texture2D texture;
      ASSERT_TRUE(texture.LoadImage(png));
      EXPECT_EQ(texture.height(), 30);
      EXPECT_TRUE(texture.pixels() == exact.pixels());
    }
  }
}
#endif

std::vector<uint8_t> FromBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    if (ch == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(ch));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// Pictures that are damaged, or larger than the limits, are refused (the large ones from their
// header, before their pixels would take memory) and leave the texture as it was.
TEST(Texture2DTest, RefusesDamagedAndOversizedPictures) {
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> rgb(16 * 8 * 3, 100);
  ASSERT_TRUE(stbi_write_jpg_to_func(Append, &jpeg, 16, 8, 3, rgb.data(), 90));
  // The same JPEG claiming 16000 x 16000 pixels in its frame header.
  std::vector<uint8_t> hugeJpeg = jpeg;
  for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
      hugeJpeg[i + 5] = 16000 >> 8, hugeJpeg[i + 6] = 16000 & 0xFF;  // height
      hugeJpeg[i + 7] = 16000 >> 8, hugeJpeg[i + 8] = 16000 & 0xFF;  // width
      break;
    }
  }
  ASSERT_NE(hugeJpeg, jpeg);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"19-byte JPEG with a broken Huffman table", FromBase64("/9j/xBERERERERGMEQcREREREQ==")},
      {"JPEG of 16000 x 16000", hugeJpeg},
      {"PNG wider than 16384", BlackPng(Texture2D::MaxImageSide + 1, 1)},
      {"PNG taller than 16384", BlackPng(1, Texture2D::MaxImageSide + 1)},
      {"PNG of more than 64 Mi pixels", BlackPng(8193, 8193)},
      {"PNG with a damaged header checksum", [] {
         auto png = BlackPng(2, 2);
         png[29] ^= 1;
         return png;
       }()},
  };
  ASSERT_EQ(cases[0].bytes.size(), 19u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedAndUnchanged(c.bytes);
  }
  // At the side limit a picture is taken.
  Texture2D wide;
  ASSERT_TRUE(wide.LoadImage(BlackPng(Texture2D::MaxImageSide, 1)));
  EXPECT_EQ(wide.width(), Texture2D::MaxImageSide);
  EXPECT_EQ(wide.GetPixel32(Texture2D::MaxImageSide - 1, 0), (Color32{0, 0, 0, 255}));
}

}  // namespace

namespace {

// 4 × 2 RGBA: the top row's red channel is 0, 80, 160, 240 from the left; the bottom row's green
// channel is 40 everywhere.
std::unique_ptr<Texture2D> SamplingFixture(TextureWrapMode wrap, FilterMode filter) {
  auto t = std::make_unique<Texture2D>(4, 2, TextureFormat::RGBA32, false);
  for (int x = 0; x < 4; ++x) {
    t->SetPixel32(x, 0, {static_cast<uint8_t>(80 * x), 0, 0, 255});
    t->SetPixel32(x, 1, {0, 40, 0, 255});
  }
  t->wrapMode(wrap);
  t->filterMode(filter);
  return t;
}

}  // namespace

TEST(Texture2DTest, SamplingHonoursWrapAndFilterModes) {
  using enum TextureWrapMode;
  using enum FilterMode;
  struct Case {
    TextureWrapMode wrap;
    FilterMode filter;
    Vector2 uv;
    float red, green;  // 0..255
  };
  // Texel centres: u = 0.125, 0.375, 0.625, 0.875; v = 0.75 (top row), 0.25 (bottom row).
  const Case cases[] = {
      {Clamp, Point, {0.375f, 0.75f}, 80, 0},
      {Clamp, Point, {0.99f, 0.9f}, 240, 0},
      {Clamp, Point, {-3.0f, 0.75f}, 0, 0},         // left of the texture: its left column
      {Clamp, Point, {7.0f, 0.1f}, 0, 40},          // past the right, in the bottom row
      {Repeat, Point, {1.375f, 0.75f}, 80, 0},      // one turn further
      {Repeat, Point, {-0.125f, 0.75f}, 240, 0},    // half a texel left of 0: the last column
      {Repeat, Point, {0.375f, 1.25f}, 0, 40},      // one turn up: the bottom row again
      {Clamp, Bilinear, {0.25f, 0.75f}, 40, 0},     // halfway between columns 0 and 1
      {Clamp, Bilinear, {0.5f, 0.5f}, 60, 20},      // the middle of four texels
      {Clamp, Bilinear, {0.0f, 0.75f}, 0, 0},       // the edge is the edge texel
      {Clamp, Bilinear, {1.0f, 0.75f}, 240, 0},
      {Repeat, Bilinear, {0.0f, 0.75f}, 120, 0},    // the left edge blends with the right column
      {Repeat, Bilinear, {0.125f, 1.0f}, 0, 20},    // the top edge blends with the bottom row
      {Clamp, Point, {NAN, INFINITY}, 0, 40},      // reads as (0, 0): the bottom-left texel
  };
  for (const Case& c : cases) {
    const Color s = SamplingFixture(c.wrap, c.filter)->Sample(c.uv);
    EXPECT_NEAR(s.r * 255, c.red, 0.01) << "u " << c.uv.x << " v " << c.uv.y << " wrap " << int(c.wrap)
                                         << " filter " << int(c.filter);
    EXPECT_NEAR(s.g * 255, c.green, 0.01) << "u " << c.uv.x << " v " << c.uv.y;
    EXPECT_FLOAT_EQ(s.a, 1);
  }
  EXPECT_EQ(Texture2D().Sample({0.5f, 0.5f}), Color::clear());
}

TEST(Texture2DTest, Alpha8KeepsOneChannelAndReadsAsWhiteWithItsAlpha) {
  Texture2D t(3, 1, TextureFormat::Alpha8, false);
  EXPECT_EQ(t.format(), TextureFormat::Alpha8);
  EXPECT_EQ(t.GetPixel32(1, 0), (Color32{255, 255, 255, 0}));
  t.SetPixel(0, 0, Color{0.5f, 0.5f, 0.5f, 0.5f});
  t.SetPixel32(2, 0, {10, 20, 30, 200});
  const std::vector<uint8_t> raw(t.rawData().begin(), t.rawData().end());
  EXPECT_EQ(raw, (std::vector<uint8_t>{128, 0, 200}));
  EXPECT_EQ(t.GetPixel32(2, 0), (Color32{255, 255, 255, 200}));
  EXPECT_NEAR(t.GetPixel(0, 0).a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(t.pixels().size(), 12u);
  EXPECT_THROW(t.writablePixels(), std::logic_error);
  // Reinitialize keeps the format; a decoded picture makes the texture RGBA32.
  t.Reinitialize(2, 2);
  EXPECT_EQ(t.rawData().size(), 4u);
  ASSERT_TRUE(t.LoadImage(Png(3, 2, kPixels)));
  EXPECT_EQ(t.format(), TextureFormat::RGBA32);
  EXPECT_EQ(t.rawData().size(), kPixels.size());
  EXPECT_EQ(t.GetPixel32(0, 1), (Color32{10, 20, 30, 128}));
}

TEST(Texture2DTest, ApplyBuildsTheMipLevelsThatSamplingReads) {
  Texture2D t(4, 2, TextureFormat::RGBA32, true);
  ASSERT_EQ(t.mipmapCount(), 3);  // 4 × 2, 2 × 1, 1 × 1
  EXPECT_EQ(Texture2D(5, 1, TextureFormat::RGBA32, true).mipmapCount(), 3);  // 5, 2, 1
  EXPECT_EQ(Texture2D(8, 8, TextureFormat::RGBA32, false).mipmapCount(), 1);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) t.SetPixel32(x, y, {static_cast<uint8_t>(x < 2 ? 100 : 200), 0, 0, 255});
  EXPECT_EQ(t.Sample({0.5f, 0.5f}, 2), Color::clear());  // not yet applied
  t.Apply(false);
  EXPECT_EQ(t.Sample({0.5f, 0.5f}, 2), Color::clear());
  t.Apply();
  EXPECT_NEAR(t.Sample({0.25f, 0.5f}, 1).r * 255, 100, 0.01);
  EXPECT_NEAR(t.Sample({0.75f, 0.5f}, 1).r * 255, 200, 0.01);
  EXPECT_NEAR(t.Sample({0.1f, 0.9f}, 2).r * 255, 150, 0.01);
  EXPECT_NEAR(t.Sample({0.1f, 0.9f}, 9).r * 255, 150, 0.01);  // past the last level: the last
  EXPECT_NEAR(t.Sample({0.1f, 0.9f}, 0).r * 255, 100, 0.01);
}

TEST(Texture2DTest, MipTexelIsTheRoundedMeanOfTheFourAboveIt) {
  // Each channel's four texels sum to a quarter, a half and three quarters past a whole value,
  // near 0 and near 255: the mean rounds to the nearest, a half up.
  Texture2D t(2, 2, TextureFormat::RGBA32, true);
  const Color32 texels[4] = {{0, 0, 0, 254}, {0, 0, 1, 254}, {0, 1, 1, 255}, {1, 1, 1, 255}};
  for (int i = 0; i < 4; ++i) t.SetPixel32(i % 2, i / 2, texels[i]);
  t.Apply();
  const Color mean = t.Sample({0.5f, 0.5f}, 1);
  EXPECT_EQ(std::lround(mean.r * 255), 0);    // 1 / 4
  EXPECT_EQ(std::lround(mean.g * 255), 1);    // 2 / 4
  EXPECT_EQ(std::lround(mean.b * 255), 1);    // 3 / 4
  EXPECT_EQ(std::lround(mean.a * 255), 255);  // 1018 / 4
}
