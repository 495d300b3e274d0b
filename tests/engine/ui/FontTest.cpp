#include "engine/ui/Font.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <fstream>
#include <iterator>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/platform/Log.h"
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

TEST_F(FontTest, DefaultStackIsDejaVuDroidThenNotoScriptsAndEmoji) {
  const auto& stack = Font::DefaultStack();
  ASSERT_EQ(stack.size(), 7u) << "fonts-dejavu-core, fonts-droid-fallback, fonts-noto-core and "
                                 "fonts-noto-color-emoji (scripts/setup.sh)";
  struct Expected {
    const char* name;
    hb_script_t script;
    char32_t has;
  } expected[] = {{"DejaVuSans", HB_SCRIPT_INVALID, 'A'},
                  {"DroidSansFallbackFull", HB_SCRIPT_INVALID, U'你'},
                  {"NotoSansArabic-Regular", HB_SCRIPT_ARABIC, U'م'},
                  {"NotoSansHebrew-Regular", HB_SCRIPT_HEBREW, U'ש'},
                  {"NotoSansDevanagari-Regular", HB_SCRIPT_DEVANAGARI, U'न'},
                  {"NotoSansThai-Regular", HB_SCRIPT_THAI, U'ส'},
                  {"NotoColorEmoji", static_cast<hb_script_t>(Font::EmojiScript), U'😀'}};
  for (size_t i = 0; i < stack.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(stack[i]->name(), expected[i].name);
    EXPECT_EQ(stack[i]->script(), static_cast<uint32_t>(expected[i].script));
    EXPECT_TRUE(stack[i]->inDefaultStack());
    EXPECT_TRUE(stack[i]->HasGlyph(expected[i].has));
    EXPECT_EQ(stack[i]->colorBitmaps(), i == 6);
  }
  EXPECT_FALSE(stack[0]->HasGlyph(U'你'));
  EXPECT_EQ(&Font::DefaultStack(), &stack);  // loaded once
  // A font of the text's own goes first, the default stack after it, without repeats.
  auto own = TextLayout::StackWith(stack[1]);
  ASSERT_EQ(own.size(), stack.size());
  EXPECT_EQ(own[0], stack[1]);
  EXPECT_EQ(own[1], stack[0]);
  EXPECT_EQ(own[2], stack[2]);
}

// DejaVu Sans has Arabic and Hebrew letters too, but the default stack draws each script from its
// Noto font; a font of the text's own that has the letters still goes first.
TEST_F(FontTest, EachScriptComesFromItsNotoFontUnlessTheTextsOwnFontHasIt) {
  const auto& stack = Font::DefaultStack();
  ASSERT_TRUE(stack[0]->HasGlyph(U'ש'));
  struct Case {
    const char* text;
    std::vector<const char*> fonts;  // of the glyphs, left to right
  } cases[] = {
      {"שלום", {"NotoSansHebrew-Regular"}},
      {"سلام", {"NotoSansArabic-Regular"}},
      {"नमस्ते", {"NotoSansDevanagari-Regular"}},
      {"ไทย", {"NotoSansThai-Regular"}},
      {"A😀", {"DejaVuSans", "NotoColorEmoji"}},
      {"A 你", {"DejaVuSans", "DroidSansFallbackFull"}},
      // DejaVu has a plain ☺ and a monochrome 😀: the first stays text, the second and any
      // character asking for emoji presentation (U+FE0F) come from the emoji font.
      {"☺", {"DejaVuSans"}},
      {"☺\uFE0F", {"NotoColorEmoji"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextLayout layout = OneLine(c.text);
    ASSERT_FALSE(layout.glyphs.empty());
    std::vector<std::string> fonts;
    for (const auto& g : layout.glyphs) {
      if (fonts.empty() || fonts.back() != g.font->name()) fonts.push_back(g.font->name());
      EXPECT_NE(g.glyph, 0u);  // not the missing-glyph box
    }
    EXPECT_EQ(fonts, std::vector<std::string>(c.fonts.begin(), c.fonts.end()));
  }

  // DejaVu loaded as a font of the text's own is not the default stack's: it draws the Hebrew.
  Result<std::shared_ptr<Font>> own = Font::LoadFromFile(Font::DefaultPath);
  ASSERT_TRUE(own) << own.error;
  TextLayout layout = TextLayout::Make("שלום", TextLayout::StackWith(*own), 20, TextBox{1e6f, 100, {}, {}, false});
  ASSERT_FALSE(layout.glyphs.empty());
  for (const auto& g : layout.glyphs) EXPECT_EQ(g.font, own->get());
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

// ---------------------------------------------------------------- fonts from outside

std::shared_ptr<Font> Fixture(const char* name) {
  Result<std::shared_ptr<Font>> font = Font::LoadFromFile(std::string(ORVANE_TEXT_FIXTURES) + "/" + name);
  EXPECT_TRUE(font) << font.error;
  return font ? *font : nullptr;
}

// The lines logged while it lives.
struct LogLines {
  std::vector<LogEntry> lines;
  int token = Log::AddSink([this](const LogEntry& e) { lines.push_back(e); });
  LogLines() = default;
  LogLines(const LogLines&) = delete;  // the sink holds `this`
  ~LogLines() { Log::RemoveSink(token); }
};

// The font's glyph id for `c`, as shaping gives it.
uint32_t GlyphOf(const std::shared_ptr<Font>& font, char c) {
  return TextLayout::Make(std::string(1, c), {font}, 20, TextBox{1e6f, 100}).glyphs.at(0).glyph;
}

// bounds.ttf (fixtures/text/make_fonts.py): at 16 units per em, "W" is 16320 x 25200 units, a
// 20400 x 31500 pixel bitmap (640 MB) at 20 px; "I" is a vertical line, no column wide.
TEST_F(FontTest, GlyphBitmapsOfAFontFromOutsideAreBounded) {
  std::shared_ptr<Font> font = Fixture("bounds.ttf");
  ASSERT_TRUE(font);
  LogLines log;
  const std::vector<LogEntry>& lines = log.lines;
  const uint32_t a = GlyphOf(font, 'A'), w = GlyphOf(font, 'W'), i = GlyphOf(font, 'I');
  ASSERT_NE(w, a);

  // An ordinary glyph draws.
  GlyphBitmap box = font->Rasterize(a, 20 * 64);
  EXPECT_NEAR(box.width, 10, 1);
  EXPECT_NEAR(box.height, 15, 1);
  EXPECT_EQ(box.coverage.size(), static_cast<size_t>(box.width * box.height));

  // A glyph with rows but no column (FreeType gives 0 x 15 and no buffer) has no ink: empty.
  for (int32_t size64 : {20 * 64, 64 * 64}) {
    GlyphBitmap thin = font->Rasterize(i, size64);
    EXPECT_EQ(thin.width * thin.height, 0);
    EXPECT_TRUE(thin.coverage.empty());
  }

  // Even at 1 px the huge glyph is 1020 x 1575 pixels, past 16 × 1 + 32 a side: nothing, before
  // FreeType allocates it; the same at 20 px and at the largest size.
  for (int32_t size64 : {64, 20 * 64, 4096 * 64}) {
    SCOPED_TRACE(size64);
    GlyphBitmap huge = font->Rasterize(w, size64);
    EXPECT_EQ(huge.width, 0);
    EXPECT_EQ(huge.height, 0);
    EXPECT_TRUE(huge.coverage.empty());
  }
  EXPECT_EQ(Font::MaxGlyphSide(20 * 64), 16 * 20 + 32);
  // One line for the font, naming it and the glyph.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, LogType::Warning);
  EXPECT_EQ(lines[0].message.rfind("Font: bounds glyph " + std::to_string(w) + " would be 1020 x 1575 pixels", 0), 0u)
      << lines[0].message;

  // The widest real glyph at hand, Noto Sans Arabic's U+FDFD (7.1 em), still draws.
  TextLayout wide = OneLine("\uFDFD", 20);
  ASSERT_EQ(wide.glyphs.size(), 1u);
  GlyphBitmap ligature = wide.glyphs[0].font->Rasterize(wide.glyphs[0].glyph, 20 * 64);
  EXPECT_GT(ligature.width, 7 * 20 - 4);
  EXPECT_EQ(lines.size(), 1u);
}

// Noto Color Emoji holds 136 x 128 colour bitmaps at 109 px; each size asked is scaled from them
// and drawn as one-colour coverage.
TEST_F(FontTest, ColourBitmapGlyphsAreScaledToTheSizeAsked) {
  const std::shared_ptr<Font>& emoji = Font::DefaultStack().back();
  ASSERT_TRUE(emoji->colorBitmaps());
  const uint32_t grin = TextLayout::Make("😀", {emoji}, 20, TextBox{1e6f, 100}).glyphs.at(0).glyph;
  ASSERT_NE(grin, 0u);
  struct Case {
    int32_t size64;
    int side;  // about 136 × size / 109
  } cases[] = {{20 * 64, 25}, {54 * 64 + 32, 68}, {109 * 64, 136}, {200 * 64, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size64);
    GlyphBitmap g = emoji->Rasterize(grin, c.size64);
    EXPECT_NEAR(g.width, c.side, 1);
    EXPECT_NEAR(g.height, c.side * 128 / 136, 1);
    ASSERT_EQ(g.coverage.size(), static_cast<size_t>(g.width * g.height));
    // Full coverage inside the face's dark features, none in the corners, half tones between.
    int none = 0, full = 0, half = 0;
    for (uint8_t v : g.coverage) {
      none += v == 0;
      full += v > 200;
      half += v > 80 && v < 180;
    }
    EXPECT_GT(none, g.width);
    EXPECT_GT(full, g.width / 2);
    EXPECT_GT(half, g.width * g.height / 4);
  }
  // The advance matches the bitmap's scale: about one bitmap width per em.
  TextLayout layout = TextLayout::Make("😀😀", {emoji}, 20, TextBox{1e6f, 100});
  EXPECT_NEAR(layout.glyphs.at(1).x - layout.glyphs.at(0).x, 25, 2);
}

// bounds.ttf's "W" advances 1020 em: at 4096 px, a few of them pass what the renderer's whole
// pixel numbers hold. Glyphs stay within TextLayout::MaxOffset of the box.
TEST_F(FontTest, GlyphsOfHugeAdvancesStayWithinTheLargestOffset) {
  std::shared_ptr<Font> font = Fixture("bounds.ttf");
  ASSERT_TRUE(font);
  TextBox box{1e6f, 100};
  box.wrap = false;
  for (HorizontalAlignment alignment : {HorizontalAlignment::Left, HorizontalAlignment::Right}) {
    box.horizontal = alignment;
    TextLayout layout = TextLayout::Make(std::string(600, 'W'), {font}, 4096, box);
    ASSERT_EQ(layout.glyphs.size(), 600u);
    EXPECT_GT(layout.lines[0].width, 1e9f);
    for (const TextLayout::Glyph& g : layout.glyphs) {
      EXPECT_LE(std::abs(g.x), TextLayout::MaxOffset);
      EXPECT_LE(std::abs(g.y), TextLayout::MaxOffset);
    }
  }
}

}  // namespace
