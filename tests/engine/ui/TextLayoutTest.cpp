#include "engine/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/TempFolder.h"
#include "UiFixture.h"

using namespace Engine;

namespace {

class TextLayoutTest : public UiTest::UiFixture {};

constexpr float kSize = 20;

// With wrap off the box width causes no breaks, so W can measure in a box of width 0. W takes the
// first line with at(0), so it throws for an empty text, which yields no lines.
TextLayout Lay(std::string_view text, float width, bool wrap = true, float height = 100,
               HorizontalAlignment h = HorizontalAlignment::Left, VerticalAlignment v = VerticalAlignment::Top) {
  return TextLayout::Make(text, TextLayout::StackWith(nullptr), kSize, TextBox{width, height, h, v, wrap});
}

// The width of a text on one line.
float W(std::string_view text) { return Lay(text, 0, false).lines.at(0).width; }

std::vector<std::string> Lines(const TextLayout& layout) {
  std::vector<std::string> out;
  for (const auto& line : layout.lines) out.push_back(line.text);
  return out;
}

TEST_F(TextLayoutTest, LinesForGivenWidths) {
  using V = std::vector<std::string>;
  // Most widths add 1 to a measured width, so rounding can't push the intended text onto the next
  // line; the "exactly fits" row leaves that slack out on purpose.
  struct Case {
    const char* text;
    float width;  // of the box
    bool wrap;
    V lines;
  } cases[] = {
      {"hello world foo", W("world") + 1, true, V{"hello", "world", "foo"}},
      {"hello world foo", W("hello world") + 1, true, V{"hello world", "foo"}},
      {"hello world foo", W("hello world foo"), true, V{"hello world foo"}},  // exactly fits
      {"hello world foo", W("world") + 1, false, V{"hello world foo"}},       // wrapping off
      {"hello   world", W("world") + 1, true, V{"hello", "world"}},           // the break eats its spaces
      {"hello world   ", W("hello world") + 1, true, V{"hello world"}},       // trailing spaces go nowhere
      {"  indented", 1000, true, V{"  indented"}},                            // leading spaces stay
      {"aaaaaaaa", W("aaa") + 1, true, V{"aaa", "aaa", "aa"}},                // a long word is broken
      {"x aaaaaaaa", W("aaa") + 1, true, V{"x", "aaa", "aaa", "aa"}},
      {"aaaa", 1, true, V{"a", "a", "a", "a"}},                                // one character at least
      {"one\ntwo", 1000, true, V{"one", "two"}},
      {"one\r\ntwo\rthree", 1000, false, V{"one", "two", "three"}},
      {"one\n\ntwo\n", 1000, true, V{"one", "", "two", ""}},
      {"你好世界", W("你好") + 1, true, V{"你好", "世界"}},                     // CJK breaks anywhere
      {"你好，世界", W("你好") + 1, true, V{"你", "好，", "世界"}},             // but never before "，"
      {"Hello世界", W("Hello") + 1, true, V{"Hello", "世界"}},
      {"config.bytes不存在，需要拷贝", W("config.bytes不存在，") + 1, true, V{"config.bytes不存在，", "需要拷贝"}},
      {"", 1000, true, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" in " << c.width);
    TextLayout layout = Lay(c.text, c.width, c.wrap);
    EXPECT_EQ(Lines(layout), c.lines);
    // Skipped with wrapping off, and for the box of width 1, where a single character is already
    // wider than the box.
    for (const auto& line : layout.lines)
      if (c.wrap && c.width > 1) {
        EXPECT_LE(line.width, c.width + 0.01f) << line.text;
      }
  }
}

TEST_F(TextLayoutTest, LinesArePlacedByAlignment) {
  const float box = 200, height = 100;
  const float w = W("Hi");
  struct Case {
    HorizontalAlignment h;
    float x;
  } cases[] = {{HorizontalAlignment::Left, 0}, {HorizontalAlignment::Center, (box - w) / 2},
               {HorizontalAlignment::Right, box - w}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.h));
    TextLayout layout = Lay("Hi", box, true, height, c.h);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_FLOAT_EQ(layout.lines[0].x, c.x);
    // Glyph positions already include the line's alignment offset; they are not relative to the
    // line.
    EXPECT_FLOAT_EQ(layout.glyphs.at(0).x, c.x);
  }

  // Two lines, each centred by its own width, one line height apart.
  TextLayout two = Lay("wide line\nx", box, true, height, HorizontalAlignment::Center, VerticalAlignment::Top);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_FLOAT_EQ(two.lines[1].x, (box - W("x")) / 2);
  EXPECT_FLOAT_EQ(two.lines[1].baseline - two.lines[0].baseline, two.metrics.lineHeight());
  EXPECT_FLOAT_EQ(two.lines[0].baseline, two.metrics.ascender);

  // The gap counts between lines but not after the last. With an ascender of 16, descender of 4
  // and gap of 2, the line height is 22 and the block 42: Middle puts the first baseline at 29 +
  // 16 = 45, Bottom puts the second at 96.
  const float block = 2 * two.metrics.lineHeight() - two.metrics.lineGap;
  TextLayout middle = Lay("wide line\nx", box, true, height, HorizontalAlignment::Left, VerticalAlignment::Middle);
  EXPECT_FLOAT_EQ(middle.lines[0].baseline, (height - block) / 2 + two.metrics.ascender);
  TextLayout bottom = Lay("wide line\nx", box, true, height, HorizontalAlignment::Left, VerticalAlignment::Bottom);
  EXPECT_FLOAT_EQ(bottom.lines[1].baseline + two.metrics.descender, height);
}

TEST_F(TextLayoutTest, NothingToLayOut) {
  // An empty font stack or a size not above zero gives an empty layout, not an exception.
  EXPECT_TRUE(TextLayout::Make("abc", {}, kSize, TextBox{100, 100}).lines.empty());
  EXPECT_TRUE(TextLayout::Make("abc", TextLayout::StackWith(nullptr), 0, TextBox{100, 100}).glyphs.empty());
  EXPECT_TRUE(TextLayout::Make("abc", TextLayout::StackWith(nullptr), -3, TextBox{100, 100}).glyphs.empty());
  // Bytes that are not UTF-8 become replacement characters, not a failure.
  TextLayout bad = Lay("a\xff\xfe" "b", 1000);
  // The literal is split before "b" because a hex escape would otherwise swallow that letter as
  // another digit.
  ASSERT_EQ(bad.lines.size(), 1u);
  // Each bad byte gets its own replacement: a, two replacements, b.
  EXPECT_EQ(bad.glyphs.size(), 4u);
}

// ---------------------------------------------------------------- scripts and directions

// A glyph as `hb-shape` (Debian's libharfbuzz-bin) prints it.
struct ToolGlyph {
  uint32_t glyph, cluster;  // cluster: a byte offset, with --utf8-clusters
  int dx, dy, ax;           // 1/64 pixel at --font-size=64 × the pixel size
};

// `hb-shape` of `text` with the font file, direction and script given (no context around it),
// parsed from its text output "[gid=cluster@dx,dy+ax|...]".
std::vector<ToolGlyph> ToolShape(const std::string& text, const char* font, const char* direction,
                                 const char* script, int size64) {
  TempFolder folder;
  const std::string textFile = folder.path() + "/text.txt";
  WriteText(textFile, text);
  const std::string command = std::string("hb-shape --no-glyph-names --utf8-clusters --cluster-level=1") +
                              " --font-size=" + std::to_string(size64) + " --direction=" + direction +
                              " --script=" + script + " --text-file=" + textFile + " " + font + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    if (pclose(pipe) != 0) ADD_FAILURE() << command << " failed (libharfbuzz-bin, scripts/setup.sh): " << output;
  }
  std::vector<ToolGlyph> glyphs;
  std::string body = output.substr(0, output.find('\n'));
  if (body.size() < 2 || body.front() != '[' || body.back() != ']') {
    ADD_FAILURE() << "unexpected hb-shape output: " << output;
    return glyphs;
  }
  std::stringstream items(body.substr(1, body.size() - 2));
  for (std::string item; std::getline(items, item, '|');) {
    ToolGlyph g{};
    if (std::sscanf(item.c_str(), "%u=%u@%d,%d+%d", &g.glyph, &g.cluster, &g.dx, &g.dy, &g.ax) != 5 &&
        std::sscanf(item.c_str(), "%u=%u+%d", &g.glyph, &g.cluster, &g.ax) != 3)
      ADD_FAILURE() << "unexpected hb-shape glyph: " << item;
    glyphs.push_back(g);
  }
  return glyphs;
}

// Where an RTL paragraph, mixed text, or a complex script goes through the layout: each line's
// glyphs must equal `hb-shape`'s for its runs, taken in their order on the screen, with clusters
// and positions. Reversing a right-to-left run, shaping it left to right, or drawing a script from
// the wrong font changes glyph ids, their order or their clusters.
TEST_F(TextLayoutTest, ShapingMatchesTheHarfBuzzToolRunByRunInScreenOrder) {
  struct Run {
    const char* text;  // a piece of the case's text, as it is in the text
    const char* font;
    const char* direction;
    const char* script;
    bool last = false;  // the text's last occurrence of `text` (else its first)
  };
  struct Case {
    const char* name;
    const char* text;
    std::vector<Run> runs;  // left to right on the screen
    bool rightToLeft;       // the paragraph's direction
  };
  const char* latin = Font::DefaultPath;
  const char* arabic = Font::ArabicPath;
  const char* hebrew = Font::HebrewPath;
  const Case cases[] = {
      // Lam and alef join as one ligature; the letters take their joined forms.
      {"arabic", "السلام عليكم", {{"السلام عليكم", arabic, "rtl", "Arab"}}, true},
      {"hebrew", "שלום עולם", {{"שלום עולם", hebrew, "rtl", "Hebr"}}, true},
      // Brackets in a right-to-left run are mirrored: the closing one, leftmost, draws as "(".
      // Noto Sans Hebrew has no brackets; DejaVu's are shaped in the Hebrew run's direction.
      {"hebrew brackets", "(שלום)",
       {{")", latin, "rtl", "Hebr"}, {"שלום", hebrew, "rtl", "Hebr"}, {"(", latin, "rtl", "Hebr"}}, true},
      // Mixed: the number and the Latin word keep their own order inside the right-to-left line;
      // the "!" after the Latin word belongs to the right-to-left paragraph, so it goes leftmost.
      {"arabic, number, latin",
       "الجائزة 500 دولار Bonus!",
       {{"!", latin, "rtl", "Latn"},
        {"Bonus", latin, "ltr", "Latn"},
        {" دولار ", arabic, "rtl", "Arab"},
        {"500", arabic, "ltr", "Arab"},
        {"الجائزة ", arabic, "rtl", "Arab"}},
       true},
      // A Latin paragraph holding an Arabic word: the word alone runs right to left; the space
      // after it stays with its font but runs left to right.
      {"latin with arabic", "Win مرحبا now",
       {{"Win ", latin, "ltr", "Latn"},
        {"مرحبا", arabic, "rtl", "Arab"},
        {" ", arabic, "ltr", "Arab", true},
        {"now", latin, "ltr", "Latn"}},
       false},
      // Devanagari reorders the short i before its consonant and forms conjuncts.
      {"devanagari", "नमस्ते दुनिया", {{"नमस्ते दुनिया", Font::DevanagariPath, "ltr", "Deva"}}, false},
      // Thai stacks its marks over the consonants.
      {"thai", "สวัสดีชาวโลก", {{"สวัสดีชาวโลก", Font::ThaiPath, "ltr", "Thai"}}, false},
  };
  constexpr int kSize64 = static_cast<int>(kSize * 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayout layout = Lay(c.text, 1000, false);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].rightToLeft, c.rightToLeft);
    const std::string text = c.text;
    // The runs' glyphs as the tool shapes them, placed one run after the other.
    struct Expected {
      std::string font;
      ToolGlyph g;
      float x, y;
    };
    std::vector<Expected> expected;
    float pen = 0;
    for (const Run& run : c.runs) {
      const size_t at = run.last ? text.rfind(run.text) : text.find(run.text);
      ASSERT_NE(at, std::string::npos) << run.text;
      for (ToolGlyph g : ToolShape(run.text, run.font, run.direction, run.script, kSize64)) {
        g.cluster += static_cast<uint32_t>(at);
        expected.push_back({std::filesystem::path(run.font).stem().string(), g, pen + g.dx / 64.0f, -g.dy / 64.0f});
        pen += g.ax / 64.0f;
      }
    }
    ASSERT_EQ(layout.glyphs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const TextLayout::Glyph& ours = layout.glyphs[i];
      EXPECT_EQ(ours.font->name(), expected[i].font);
      EXPECT_EQ(ours.glyph, expected[i].g.glyph);
      EXPECT_EQ(ours.cluster, expected[i].g.cluster);
      EXPECT_NEAR(ours.x, expected[i].x, 1e-3);
      EXPECT_NEAR(ours.y - layout.lines[0].baseline, expected[i].y, 1e-3);
    }
    EXPECT_NEAR(layout.lines[0].width, pen, 1e-3);
  }
}

// Lines break on the logical text; each is then reordered on its own, and each paragraph takes
// its direction from its first strong character unless the box sets one.
TEST_F(TextLayoutTest, RightToLeftLinesBreakInReadingOrderAndReorderEachLine) {
  // Words of the text in logical order, by the byte offset of their first character.
  const std::string text = "אחת שתיים שלוש ארבע";
  const uint32_t words[] = {0, static_cast<uint32_t>(text.find("שתיים")), static_cast<uint32_t>(text.find("שלוש")),
                            static_cast<uint32_t>(text.find("ארבע"))};
  TextLayout layout = Lay(text, W("אחת שתיים") + 1);
  ASSERT_EQ(Lines(layout), (std::vector<std::string>{"אחת שתיים", "שלוש ארבע"}));
  // The leftmost glyph of each word's first letter: in a right-to-left line the earlier word is
  // further right; the lines hold their own words only.
  auto xOf = [&](uint32_t cluster) {
    for (const auto& g : layout.glyphs)
      if (g.cluster == cluster) return std::pair<float, int32_t>{g.x, g.line};
    ADD_FAILURE() << "no glyph for cluster " << cluster;
    return std::pair<float, int32_t>{0, -1};
  };
  EXPECT_EQ(xOf(words[0]).second, 0);
  EXPECT_EQ(xOf(words[2]).second, 1);
  EXPECT_GT(xOf(words[0]).first, xOf(words[1]).first);
  EXPECT_GT(xOf(words[2]).first, xOf(words[3]).first);
  for (const auto& g : layout.glyphs) EXPECT_LE(g.x, layout.lines[static_cast<size_t>(g.line)].width);

  struct Case {
    const char* text;
    TextDirection direction;
    std::vector<bool> rightToLeft;  // per line
    bool latinLeftOfHebrew;         // for texts with both, on the first line
  } cases[] = {
      {"abc שלום", TextDirection::Auto, {false}, true},
      {"abc שלום", TextDirection::RightToLeft, {true}, false},
      {"שלום abc", TextDirection::Auto, {true}, true},
      {"שלום abc", TextDirection::LeftToRight, {false}, false},
      {"123 שלום", TextDirection::Auto, {true}, false},  // digits are weak: Hebrew decides
      {"123", TextDirection::Auto, {false}, false},     // nothing strong: left to right
      {"abc\nשלום\n", TextDirection::Auto, {false, true, false}, false},  // paragraph by paragraph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextBox box{1000, 100};
    box.wrap = false;
    box.direction = c.direction;
    TextLayout l = TextLayout::Make(c.text, TextLayout::StackWith(nullptr), kSize, box);
    std::vector<bool> rtl;
    for (const auto& line : l.lines) rtl.push_back(line.rightToLeft);
    EXPECT_EQ(rtl, c.rightToLeft);
    const std::string t = c.text;
    const size_t latin = t.find_first_of("a1"), hebrew = t.find("ש");
    if (latin == std::string::npos || hebrew == std::string::npos || t.find('\n') != std::string::npos) continue;
    float latinX = -1, hebrewX = -1;
    for (const auto& g : l.glyphs) {
      if (g.cluster == latin) latinX = g.x;
      if (g.cluster == hebrew) hebrewX = g.x;
    }
    EXPECT_EQ(latinX < hebrewX, c.latinLeftOfHebrew);
  }
}

}  // namespace
