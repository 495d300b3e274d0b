#include "engine/ui/Texture2D.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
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
    Texture2D texture(2, 2, Color{1, 0, 0, 1});
    const std::vector<uint8_t> before = texture.pixels();
    EXPECT_FALSE(texture.LoadImage(c.bytes));
    EXPECT_EQ(texture.width(), 2);
    EXPECT_EQ(texture.height(), 2);
    EXPECT_EQ(texture.pixels(), before);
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

}  // namespace
