#include "engine/ui/Font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/ui/GlyphCache.h"
#include "engine/ui/TextLayout.h"
#include "support/TempFolder.h"
#include "UiFixture.h"

using namespace Engine;

namespace {

class FontTest : public UiTest::UiFixture {};

std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TextLayout OneLine(std::string_view text, float size = 20) {
  return TextLayout::Make(text, TextLayout::StackWith(nullptr), size, TextBox{1e6f, 100, {}, {}, false});
}

TEST_F(FontTest, DefaultStackIsDejaVuThenDroidFallback) {
  const auto& stack = Font::DefaultStack();
  ASSERT_EQ(stack.size(), 2u) << "fonts-dejavu-core and fonts-droid-fallback (scripts/setup.sh)";
  EXPECT_EQ(stack[0]->name(), "DejaVuSans");
  EXPECT_EQ(stack[1]->name(), "DroidSansFallbackFull");
  EXPECT_TRUE(stack[0]->HasGlyph('A'));
  EXPECT_FALSE(stack[0]->HasGlyph(U'你'));
  EXPECT_TRUE(stack[1]->HasGlyph(U'你'));
  EXPECT_EQ(&Font::DefaultStack(), &stack);  // loaded once
  // A font of the text's own goes first, the default stack after it, without repeats.
  auto own = TextLayout::StackWith(stack[1]);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0], stack[1]);
  EXPECT_EQ(own[1], stack[0]);
}

TEST_F(FontTest, AdvancesAddUpWithTheFontsKerning) {
  const float h = OneLine("H").lines.at(0).width;
  EXPECT_NEAR(h, 1540 / 2048.0f * 20, 1 / 64.0f);  // DejaVu's advance of H, 1540 of 2048 units
  EXPECT_FLOAT_EQ(OneLine("HH").lines.at(0).width, 2 * h);  // no kerning pair
  EXPECT_FLOAT_EQ(OneLine("HHH").lines.at(0).width, 3 * h);
  // Twice the size, twice the advance (unhinted advances scale linearly).
  EXPECT_NEAR(OneLine("H", 40).lines.at(0).width, 2 * h, 1 / 32.0f);
  // DejaVu kerns "AA" apart by 57 units and "AV" together by 131: shaping applies its pairs.
  const float a = OneLine("A").lines.at(0).width;
  EXPECT_NEAR(OneLine("AA").lines.at(0).width, 2 * a + 57 / 2048.0f * 20, 1 / 32.0f);
  EXPECT_NEAR(OneLine("AV").lines.at(0).width, a + OneLine("V").lines.at(0).width - 131 / 2048.0f * 20, 1 / 32.0f);

  const FontMetrics m = Font::DefaultStack()[0]->Metrics(20);
  EXPECT_GT(m.ascender, 14.0f);
  EXPECT_GT(m.descender, 3.0f);
  EXPECT_NEAR(m.lineHeight(), 23.3f, 0.5f);  // DejaVu: (1901 + 483) / 2048 em
}

TEST_F(FontTest, CjkCharactersComeFromTheFallbackGlyphByGlyph) {
  const auto& stack = Font::DefaultStack();
  TextLayout layout = OneLine("Hi 你好");
  ASSERT_EQ(layout.glyphs.size(), 5u);
  EXPECT_EQ(layout.glyphs[0].font, stack[0].get());
  EXPECT_EQ(layout.glyphs[1].font, stack[0].get());
  EXPECT_EQ(layout.glyphs[2].font, stack[0].get());  // the space stays with DejaVu
  for (size_t i : {3u, 4u}) {
    SCOPED_TRACE(i);
    const TextLayout::Glyph& g = layout.glyphs[i];
    EXPECT_EQ(g.font, stack[1].get());
    EXPECT_NE(g.glyph, 0u);  // not the missing-glyph box
    GlyphBitmap bitmap = g.font->Rasterize(g.glyph, 20 * 64);
    EXPECT_GT(bitmap.width, 10);
    EXPECT_GT(bitmap.height, 10);
    int ink = 0;
    for (uint8_t c : bitmap.coverage) ink += c > 128;
    EXPECT_GT(ink, 20);
  }
  // Pens advance monotonically across the font change, each CJK character about one em wide.
  EXPECT_GT(layout.glyphs[3].x, layout.glyphs[2].x);
  EXPECT_NEAR(layout.glyphs[4].x - layout.glyphs[3].x, 20.0f, 1.0f);
}

TEST_F(FontTest, MissingOrBadFontFilesAreClearErrors) {
  TempFolder folder;
  Result<std::shared_ptr<Font>> missing = Font::LoadFromFile(folder.path() + "/none.ttf");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, "Font: cannot read " + folder.path() + "/none.ttf");
  EXPECT_EQ(Font::LoadFromFile(folder.path()).error, "Font: cannot read " + folder.path());

  WriteText(folder.path() + "/fake.ttf", "not a font at all");
  Result<std::shared_ptr<Font>> fake = Font::LoadFromFile(folder.path() + "/fake.ttf");
  EXPECT_FALSE(fake);
  EXPECT_EQ(fake.error.rfind("Font: fake is not a font (FreeType error ", 0), 0u) << fake.error;
  EXPECT_FALSE(Font::LoadFromMemory({}, "empty"));
}

TEST_F(FontTest, FontAssetComesFromABundle) {
  std::vector<uint8_t> dejavu = FileBytes(Font::DefaultPath);
  ASSERT_FALSE(dejavu.empty());
  BundleWriter writer;
  writer.AddFont("title", dejavu);
  writer.AddText("notes", std::string_view("text"));
  Result<std::shared_ptr<AssetBundle>> opened = AssetBundle::LoadFromMemory(writer.Write());
  ASSERT_TRUE(opened) << opened.error;
  AssetBundle& bundle = **opened;
  EXPECT_EQ(bundle.KindOf("title"), AssetKind::Font);
  EXPECT_FALSE(bundle.LoadTextAsset("title"));  // another kind: absent (logged)
  EXPECT_FALSE(bundle.LoadFontBytes("notes"));
  std::optional<std::vector<uint8_t>> bytes = bundle.LoadFontBytes("title");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, dejavu);

  Result<std::shared_ptr<Font>> font = Font::LoadFromMemory(std::move(*bytes), "title");
  ASSERT_TRUE(font) << font.error;
  EXPECT_EQ((*font)->name(), "title");
  bundle.Unload(true);  // the font holds its own copy of the bytes
  TextLayout layout = TextLayout::Make("A", TextLayout::StackWith(*font), 20, TextBox{100, 100});
  ASSERT_EQ(layout.glyphs.size(), 1u);
  EXPECT_EQ(layout.glyphs[0].font, font->get());
  EXPECT_FLOAT_EQ(layout.lines[0].width, OneLine("A").lines[0].width);
}

TEST_F(FontTest, GlyphCacheServesRepeatsAndStaysWithinItsBound) {
  const Font& font = *Font::DefaultStack()[0];
  GlyphCache cache(1000);
  TextLayout layout = OneLine("abcdefghij", 16);
  for (const auto& g : layout.glyphs) cache.Get(font, g.glyph, 16 * 64);
  EXPECT_EQ(cache.misses(), 10u);
  EXPECT_EQ(cache.hits(), 0u);
  EXPECT_LE(cache.bytes(), 1000u);
  const size_t kept = cache.size();
  EXPECT_LT(kept, 10u);  // the bound pushed the oldest out
  EXPECT_GT(kept, 0u);

  // The last glyph is held: served again without rasterising; the first was evicted.
  const GlyphBitmap& j = cache.Get(font, layout.glyphs[9].glyph, 16 * 64);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_FALSE(j.coverage.empty());
  cache.Get(font, layout.glyphs[0].glyph, 16 * 64);
  EXPECT_EQ(cache.misses(), 11u);
  // Another size is another entry.
  cache.Get(font, layout.glyphs[0].glyph, 17 * 64);
  EXPECT_EQ(cache.misses(), 12u);
  EXPECT_LE(cache.bytes(), 1000u);
}

}  // namespace
