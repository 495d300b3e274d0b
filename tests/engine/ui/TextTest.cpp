#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/bundle/Template.h"
#include "engine/core/Fields.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GlyphCache.h"
#include "engine/ui/SoftwareRenderer.h"
#include "engine/ui/TextLabel.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;
using UiTest::PlaceAt;

namespace {

constexpr Color32 kBlack{0, 0, 0, 255};

// Ink: pixels that differ from the background, with their bounds in frame pixels (rows down).
struct Ink {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
  int pixels = 0;
  float centreX() const { return (left + right) / 2.0f; }
  float centreY() const { return (top + bottom) / 2.0f; }
};

Ink InkOf(const Texture2D& frame, Color32 background, int x0 = 0, int x1 = INT32_MAX) {
  Ink ink;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, frame.width()); ++x) {
      if (frame.GetPixel32(x, y) == background) continue;
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

class TextTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(200, 100);
    canvas_ = &MakeUi("canvas");
    canvas_->gameObject().AddComponent<Canvas>();
  }
  // A label whose rectangle's lower-left corner is at `position` (canvas units, y up).
  template <class T = TextLabel>
  T& Label(const char* text, Vector2 position, Vector2 size, Color color = Color::white(), float fontSize = 20) {
    RectTransform& rt = MakeUi("label", canvas_);
    PlaceAt(rt, position, size);
    auto* label = rt.gameObject().AddComponent<T>();
    label->text = text;
    label->color = color;
    label->fontSize = fontSize;
    return *label;
  }
  static std::shared_ptr<Texture2D> Frame() {
    Renderer::Active().Render();
    return Renderer::Active().Capture();
  }
  RectTransform* canvas_ = nullptr;
};

TEST_F(TextTest, InkMovesWithHorizontalAndVerticalAlignment) {
  // The rectangle spans x 20..180 and, in frame rows, 10..90.
  TextLabel& label = Label("Hi", {20, 10}, {160, 80});
  struct Case {
    HorizontalAlignment h;
    VerticalAlignment v;
  } cases[] = {{HorizontalAlignment::Left, VerticalAlignment::Top},
               {HorizontalAlignment::Center, VerticalAlignment::Middle},
               {HorizontalAlignment::Right, VerticalAlignment::Bottom}};
  std::vector<Ink> inks;
  for (const Case& c : cases) {
    label.horizontalAlignment = c.h;
    label.verticalAlignment = c.v;
    inks.push_back(InkOf(*Frame(), kBlack));
  }
  const Ink& topLeft = inks[0];
  const Ink& middle = inks[1];
  const Ink& bottomRight = inks[2];
  for (const Ink& ink : inks) {
    EXPECT_GT(ink.pixels, 50);
    EXPECT_NEAR(ink.right - ink.left, topLeft.right - topLeft.left, 1);  // the same word each time
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 179);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 89);
  }
  EXPECT_LE(topLeft.left, 20 + 3);            // the H's side bearing
  EXPECT_NEAR(middle.centreX(), 100, 1.5);
  EXPECT_GE(bottomRight.right, 179 - 3);
  EXPECT_LE(topLeft.top, 10 + 6);             // the ascender's headroom above the capitals
  EXPECT_NEAR(middle.centreY(), 50, 4);       // capitals sit above the line's centre
  EXPECT_GE(bottomRight.bottom, 89 - 6);      // the descender's room below the baseline
  EXPECT_LT(topLeft.top, middle.top);
  EXPECT_LT(middle.top, bottomRight.top);
}

TEST_F(TextTest, GlyphsDrawInTheTextColourBlendedByCoverage) {
  Label("Hello", {0, 0}, {200, 100}, Color{1, 0, 0, 1}, 30);
  auto frame = Frame();
  int full = 0, partial = 0;
  for (int y = 0; y < frame->height(); ++y)
    for (int x = 0; x < frame->width(); ++x) {
      Color32 p = frame->GetPixel32(x, y);
      EXPECT_EQ(p.g, 0);
      EXPECT_EQ(p.b, 0);
      EXPECT_EQ(p.a, 255);
      full += p.r == 255;
      partial += p.r > 0 && p.r < 255;
    }
  EXPECT_GT(full, 50);     // solid stems
  EXPECT_GT(partial, 20);  // antialiased edges
}

TEST_F(TextTest, TextAlphaBlendsOverWhatIsThere) {
  // Half-transparent white over blue: full coverage gives half of each.
  RectTransform& bg = MakeUi("bg", canvas_);
  UiTest::Stretch(bg);
  bg.gameObject().AddComponent<Image>()->color = Color{0, 0, 1, 1};
  Label("Hello", {0, 0}, {200, 100}, Color{1, 1, 1, 0.5f}, 30);
  auto frame = Frame();
  int half = 0;
  for (int y = 0; y < frame->height(); ++y)
    for (int x = 0; x < frame->width(); ++x) {
      Color32 p = frame->GetPixel32(x, y);
      EXPECT_EQ(p.r, p.g);
      EXPECT_GE(p.b, 255 - 1);
      EXPECT_LE(p.r, 128);
      half += p.r == 128;
    }
  EXPECT_GT(half, 50);
}

TEST_F(TextTest, ChineseLineRendersInkFromTheFallback) {
  // A line the launcher logs; its CJK part must be real glyphs, about one em each, not boxes.
  Label("不存在，需要拷贝", {0, 0}, {200, 100}, Color::white(), 20);
  Ink ink = InkOf(*Frame(), kBlack);
  EXPECT_GT(ink.pixels, 300);
  // Eight full-width characters, the last one's ink ending a little short of its em.
  EXPECT_GT(ink.right - ink.left, 7 * 20 - 4);
  EXPECT_LE(ink.right - ink.left, 8 * 20);
}

TEST_F(TextTest, TextsDrawAmongImagesInHierarchyOrder) {
  // An image after the text covers it; a text after the image draws over it.
  TextLabel& under = Label("Hello", {0, 50}, {200, 50}, Color::white(), 30);
  RectTransform& cover = MakeUi("cover", canvas_);
  PlaceAt(cover, {0, 50}, {200, 50});
  cover.gameObject().AddComponent<Image>()->color = Color{0, 1, 0, 1};
  RectTransform& back = MakeUi("back", canvas_);
  PlaceAt(back, {0, 0}, {200, 50});
  back.gameObject().AddComponent<Image>()->color = Color{0, 1, 0, 1};
  Text& over = Label<Text>("Hello", {0, 0}, {200, 50}, Color::white(), 30);

  auto frame = Frame();
  EXPECT_GE(InkOf(*frame, {0, 255, 0, 255}).top, 50);  // nothing shows in the upper half
  EXPECT_GT(InkOf(*frame, {0, 255, 0, 255}).pixels, 50);

  // Disabled or inactive texts draw nothing.
  over.enabled(false);
  under.gameObject().SetActive(false);
  EXPECT_EQ(InkOf(*Frame(), {0, 255, 0, 255}).pixels, 0);
}

TEST_F(TextTest, TextIsClippedToTheFrameAndFollowsTheCanvasScale) {
  // Half outside the frame's right edge: what falls outside is simply not drawn.
  Label("Hello world", {170, 0}, {400, 100}, Color::white(), 30);
  Ink ink = InkOf(*Frame(), kBlack);
  EXPECT_GT(ink.pixels, 50);
  EXPECT_EQ(ink.right, 199);

  // At scale factor 2 the same text is twice as large on screen.
  Screen::SetResolution(400, 200);
  canvas_->GetComponent<Canvas>()->scaleFactor(2);
  Ink scaled = InkOf(*Frame(), kBlack);
  EXPECT_GE(scaled.left, 340);
  EXPECT_NEAR(scaled.bottom - scaled.top, 2 * (ink.bottom - ink.top), 3);
}

TEST_F(TextTest, SecondRenderTakesEveryGlyphFromTheCache) {
  GlyphCache::Shared().Clear();
  Label("Cached text 缓存", {0, 0}, {200, 100});
  auto first = Frame();
  const size_t misses = GlyphCache::Shared().misses();
  EXPECT_GE(misses, 10u);  // every distinct glyph once
  auto second = Frame();
  EXPECT_EQ(GlyphCache::Shared().misses(), misses);
  EXPECT_EQ(first->pixels(), second->pixels());
  // A renderer that has not drawn the text yet takes all fourteen glyphs of the line from the cache.
  Renderer::Install(std::make_unique<SoftwareRenderer>());
  const size_t hits = GlyphCache::Shared().hits();
  auto third = Frame();
  EXPECT_EQ(GlyphCache::Shared().misses(), misses);
  EXPECT_EQ(GlyphCache::Shared().hits(), hits + 14);
  EXPECT_EQ(first->pixels(), third->pixels());
}

TEST_F(TextTest, ComponentsAreRegisteredAndKeepTheirFields) {
  for (const char* type : {"Text", "TextLabel"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(ComponentRegistry::Has(type));
  }
  EXPECT_EQ(TextLabel().fontSize, 36);
  EXPECT_EQ(Text().fontSize, 14);

  auto font = Font::DefaultStack()[1];
  TextLabel& label = Label("金币 x3", {0, 0}, {100, 40}, Color{0.2f, 0.4f, 0.6f, 1}, 24);
  label.horizontalAlignment = HorizontalAlignment::Right;
  label.verticalAlignment = VerticalAlignment::Bottom;
  label.wrap = false;
  label.direction = TextDirection::RightToLeft;
  label.font(font);
  TextLabel& copy = Instantiate(label);
  EXPECT_EQ(copy.text, "金币 x3");
  EXPECT_EQ(copy.color, (Color{0.2f, 0.4f, 0.6f, 1}));
  EXPECT_EQ(copy.fontSize, 24);
  EXPECT_EQ(copy.horizontalAlignment, HorizontalAlignment::Right);
  EXPECT_EQ(copy.verticalAlignment, VerticalAlignment::Bottom);
  EXPECT_FALSE(copy.wrap);
  EXPECT_EQ(copy.direction, TextDirection::RightToLeft);
  EXPECT_EQ(copy.font(), font);
}

TEST_F(TextTest, TemplatesMakeTextsAndNameTheirFonts) {
  auto title = Font::DefaultStack()[1];
  std::vector<std::string> asked;
  Font::SetFontLoader([&](const std::string& name) -> std::shared_ptr<Font> {
    asked.push_back(name);
    return name == "title" ? title : nullptr;
  });
  auto parsed = Template::Parse(R"({"name": "panel", "ui": true, "children": [
      {"name": "caption", "ui": true, "components": [{"type": "TextLabel", "fields": {
          "text": "开始", "fontSize": 18, "color": [1, 1, 0, 1], "horizontalAlignment": 1,
          "verticalAlignment": 2, "fontName": "title"}}]},
      {"name": "legacy", "ui": true, "components": [{"type": "Text", "fields": {
          "text": "Loading", "fontName": "nothing"}}]}]})",
                                "panel");
  ASSERT_TRUE(parsed) << parsed.error;
  auto made = (*parsed)->Instantiate(canvas_);
  ASSERT_TRUE(made) << made.error;
  Transform& root = (*made)->transform();
  auto* caption = root.Find("caption")->GetComponent<TextLabel>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text, "开始");
  EXPECT_EQ(caption->fontSize, 18);
  EXPECT_EQ(caption->color, (Color{1, 1, 0, 1}));
  EXPECT_EQ(caption->horizontalAlignment, HorizontalAlignment::Center);
  EXPECT_EQ(caption->verticalAlignment, VerticalAlignment::Bottom);
  EXPECT_EQ(caption->font(), title);
  auto* legacy = root.Find("legacy")->GetComponent<Text>();
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->font(), nullptr);  // unknown name: none (warned), drawn with the default stack
  EXPECT_EQ(asked, (std::vector<std::string>{"title", "nothing"}));
}

// ---------------------------------------------------------------- golden pictures of scripts
//
// The pictures (fixtures/text/*.png) are remade with
//   ORVANE_UPDATE_GOLDEN=1 build/clang-asan/bin/test_engine_ui --gtest_filter='*Golden*'
// after a deliberate change to the layout, the fonts or the renderer; look at them before
// committing (Arabic joined and right to left, marks on their letters).

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame must equal the golden picture but for a few pixels a level or two apart (glyph edges
// may move between FreeType builds; the glyphs, their forms and their places may not).
void ExpectLooksLike(const Texture2D& frame, const std::string& name) {
  const std::string path = std::string(ORVANE_TEXT_FIXTURES) + "/" + name + ".png";
  if (std::getenv("ORVANE_UPDATE_GOLDEN")) {
    std::vector<uint8_t> png = frame.EncodeToPNG();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    ADD_FAILURE() << "wrote " << path << " (unset ORVANE_UPDATE_GOLDEN to compare)";
    return;
  }
  Texture2D golden;
  ASSERT_TRUE(golden.LoadImage(ReadBytes(path))) << path << " is missing or not a PNG";
  ASSERT_EQ(frame.width(), golden.width());
  ASSERT_EQ(frame.height(), golden.height());
  const std::vector<uint8_t>& a = frame.pixels();
  const std::vector<uint8_t>& b = golden.pixels();
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += std::abs(int{a[i]} - int{b[i]}) > 16;
  EXPECT_LE(differing, a.size() / 1000) << name << ": " << differing << " channel values differ by more than 16";
}

TEST_F(TextTest, GoldenPicturesOfRightToLeftAndComplexScripts) {
  struct Case {
    const char* name;
    const char* text;
    HorizontalAlignment alignment;
  } cases[] = {
      {"arabic", "السلام عليكم", HorizontalAlignment::Right},
      {"hebrew", "שלום עולם (1)", HorizontalAlignment::Right},
      {"arabic_mixed", "الجائزة 500 دولار Bonus!", HorizontalAlignment::Right},
      {"devanagari", "नमस्ते दुनिया", HorizontalAlignment::Left},
      {"thai", "สวัสดีชาวโลก", HorizontalAlignment::Left},
      {"emoji", "Win 🎰💰 7️⃣", HorizontalAlignment::Left},
  };
  Screen::SetResolution(240, 32);
  TextLabel& label = Label("", {0, 0}, {240, 32}, Color::white(), 20);
  label.verticalAlignment = VerticalAlignment::Middle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label.text = c.text;
    label.horizontalAlignment = c.alignment;
    ExpectLooksLike(*Frame(), std::string("golden_") + c.name);
  }
}

}  // namespace
