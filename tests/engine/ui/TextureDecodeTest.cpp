/*
 * Round-trips a small generated picture through a PNG file and a background decode, then checks
 * that unusable files give a null texture and that unfinished decodes can be dropped.
 */
#include "engine/ui/TextureDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

using namespace Engine;

namespace {

// The colour channels 0.2, 0.4 and 0.6 equal 51, 102 and 153 out of 255, so 8-bit storage need not
// round them.
TEST(TextureDecodeTest, DecodesAFileOnThePoolOrGivesNothing) {
  TestSupport::TempDir folder{"orvane-texture-decode"};
  const Texture2D picture(3, 2, Color{0.2f, 0.4f, 0.6f, 1});
  const std::vector<uint8_t> png = picture.EncodeToPNG();
  TestSupport::WriteFile(folder / "picture.png", std::string(png.begin(), png.end()));
  TestSupport::WriteFile(folder / "text.png", "not a picture");

  // Take is called without polling isDone, so it has to wait for the result itself.
  TextureDecode decoded((folder / "picture.png").string());
  std::shared_ptr<Texture2D> texture = decoded.Take();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(decoded.isDone());
  EXPECT_EQ(texture->width(), 3);
  EXPECT_EQ(texture->pixels(), picture.pixels());

  // One file exists but holds plain text, the other was never written; both must surface as null
  // from Take, not as an exception.
  for (const char* name : {"text.png", "missing.png"}) {
    TextureDecode failed((folder / name).string());
    EXPECT_EQ(failed.Take(), nullptr) << name;
  }
  // Dropped before it is done: the job keeps what it needs and ends on its own.
  for (int i = 0; i < 8; ++i) TextureDecode((folder / "picture.png").string());
}

}  // namespace
