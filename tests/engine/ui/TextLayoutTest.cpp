/*
 * Checks how a string is broken into lines and where those lines land inside a box, looking at the
 * layout data and drawing nothing. Expected widths and positions are derived from measurements
 * made by the same layout code and from the metrics it reports, so they carry no pixel constants
 * tied to one font. The break cases compare only line texts and widths, while the alignment cases
 * compare line and glyph offsets.
 */
#include "engine/ui/TextLayout.h"

#include <gtest/gtest.h>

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

}  // namespace
