#pragma once
// TextLayout: a UTF-8 text shaped and broken into lines inside a box, in pixels, ready to draw.
//
//   TextLayout layout = TextLayout::Make("Hello 世界", TextLayout::StackWith(nullptr), 16, box);
//   for (const TextLayout::Line& line : layout.lines) ...   // line.text, line.width, line.baseline
//   for (const TextLayout::Glyph& g : layout.glyphs) ...    // g.font, g.glyph at (g.x, g.y)
//
// Fonts: each character is drawn from the first font of the stack that has it, except that the
// default stack's font for the character's script (Noto Sans Arabic, Hebrew, Devanagari or Thai;
// Noto Color Emoji for the pictographic planes' symbols and for any character followed by U+FE0F)
// goes before the rest of the default stack; a font of the text's own goes before all of them. A
// character no font has takes the first font's missing-glyph box. Spaces, combining marks, joiners
// and variation selectors stay with the font of the character before them when it has them (a
// space after an emoji does not: it takes the text's font as any other character). A
// character's script is HarfBuzz's; common and inherited characters (spaces, digits, punctuation,
// marks) take the script of the character before them, or at a paragraph's start the one after.
//
// Direction: each paragraph gets its embedding levels from the Unicode bidirectional algorithm
// (FriBiDi), its base direction from its first strong character (left to right without one) or
// from TextBox::direction. Runs of one font, one script and one level are shaped together by
// HarfBuzz in their own direction and script, with the paragraph around them as context (so
// Arabic letters join and mirrored brackets face the right way). Lines are broken on the text in
// its logical order; each line is then reordered for display (FriBiDi's line reordering), so its
// glyphs run left to right on the screen.
//
// Lines: an explicit newline ("\n", "\r\n" or "\r") always ends a line. With wrapping, a line also
// ends before the first character that would reach past the box's width: at the last space before
// it (the spaces at the break belong to no line), else between two characters where one is CJK
// (except before closing and after opening CJK punctuation), else, for a word longer than the box,
// right before that character. A line holds at least one character. Spaces at the end of a line
// do not count towards its width.
//
// Placement: lines are placed at the box's left, centre or right by their width, and as a block at
// its top, middle or bottom; the block is as tall as the lines, each `metrics.lineHeight()` apart,
// without the gap after the last. Lines reach past the box when they do not fit; the drawing
// clips to the frame. Line metrics are the first font's. Alignment is as asked whatever the
// direction: a right-to-left text that should hug the right edge asks for Right.
//
// Cost: linear in the text's length: shaping, breaking and placing visit each character and glyph
// a bounded number of times, plus one binary search among a run's glyphs per run a line holds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "engine/ui/Font.h"

namespace Engine {

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Middle, Bottom };
// A paragraph's base direction: from its first strong character, or set.
enum class TextDirection { Auto, LeftToRight, RightToLeft };

struct ORVANE_API TextBox {
  float width = 0;   // pixels; wrapping and horizontal placement
  float height = 0;  // pixels; vertical placement
  HorizontalAlignment horizontal = HorizontalAlignment::Left;
  VerticalAlignment vertical = VerticalAlignment::Top;
  bool wrap = true;  // break lines at the box's width (newlines break them either way)
  TextDirection direction = TextDirection::Auto;  // each paragraph's base direction
};

class ORVANE_API TextLayout {
 public:
  struct Glyph {
    const Font* font;  // one of `fonts`
    uint32_t glyph;    // the font's glyph id
    float x;           // pen position, pixels right of the box's left edge
    float y;           // baseline, pixels down from the box's top edge
    int32_t line;      // index into `lines`
    uint32_t cluster;  // byte offset in the text of the first character the glyph draws
  };
  struct Line {
    std::string text;    // the line's UTF-8 text, without the spaces or newline that end it
    float x = 0;         // where its first pen position lies, pixels right of the box's left
    float width = 0;     // sum of its advances, pixels, trailing spaces left out
    float baseline = 0;  // pixels down from the box's top
    bool rightToLeft = false;  // its paragraph's base direction is right to left
  };

  // Glyph positions lie within ±MaxOffset pixels of the box's corner (farther ones are kept there).
  static constexpr float MaxOffset = 16777216.0f;  // 2^24

  std::vector<std::shared_ptr<Font>> fonts;  // the stack laid out with; keeps the glyphs' fonts alive
  float pixelSize = 0;
  FontMetrics metrics;  // the first font's at pixelSize; zero without fonts
  std::vector<Line> lines;
  std::vector<Glyph> glyphs;  // line by line; within a line left to right on the screen

  // No lines for an empty text or an empty stack; a non-positive size gives no glyphs either.
  static TextLayout Make(std::string_view text, std::vector<std::shared_ptr<Font>> fonts, float pixelSize,
                         const TextBox& box);
  // `font` followed by the default stack (just the default stack for nullptr).
  static std::vector<std::shared_ptr<Font>> StackWith(std::shared_ptr<Font> font);

  // Whether a line may break between `before` and `after` for CJK text (see above).
  static bool CjkBreakBetween(char32_t before, char32_t after);
};

}  // namespace Engine
