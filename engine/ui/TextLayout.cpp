#include "engine/ui/TextLayout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace Engine {
namespace {

// A code point of the text with where its UTF-8 bytes begin.
struct Char {
  char32_t cp;
  uint32_t byte;
};

// A run of a paragraph: characters [begin, end) drawn from one font in one script at one
// embedding level, shaped together; its glyphs are [glyphBegin, glyphEnd) of the paragraph's,
// in HarfBuzz's order (left to right on the screen: clusters rise in a left-to-right run and fall
// in a right-to-left one).
struct Run {
  size_t begin, end;
  size_t font;
  hb_script_t script;
  bool rightToLeft;
  size_t glyphBegin = 0, glyphEnd = 0;
};

// One shaped glyph of a paragraph.
struct Shaped {
  uint32_t glyph;
  uint32_t cluster;  // index of its first character in the paragraph
  float advance, xOffset, yOffset;
};

// A paragraph's characters with what the layout works out for them.
struct Paragraph {
  std::vector<char32_t> cps;
  std::vector<FriBidiCharType> types;  // bidirectional character types
  std::vector<FriBidiLevel> levels;    // embedding levels; the line reordering adjusts them
  FriBidiParType base = FRIBIDI_PAR_LTR;
  std::vector<Run> runs;
  std::vector<uint32_t> runOf;  // per character
  std::vector<Shaped> glyphs;
  std::vector<float> advance;   // per character: the advances of the glyphs of its cluster
  bool leftToRightOnly = false; // no character of a right-to-left script: every level 0, `types` unset
};

// A HarfBuzz buffer of this thread's, emptied: kept from one layout to the next, so that it has
// its room already (a new buffer grows, page by page, through every long text).
hb_buffer_t* ScratchBuffer() {
  struct Holder {
    hb_buffer_t* buffer = hb_buffer_create();
    ~Holder() { hb_buffer_destroy(buffer); }
  };
  thread_local Holder holder;
  hb_buffer_reset(holder.buffer);
  return holder.buffer;
}

// The text as code points; bytes that are not UTF-8 become U+FFFD (HarfBuzz's decoder).
void Decode(std::string_view text, std::vector<Char>& out) {
  out.clear();
  if (text.empty()) return;
  // ASCII decodes byte by byte, every byte valid.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = {static_cast<char32_t>(text[i]), static_cast<uint32_t>(i)};
    return;
  }
  hb_buffer_t* buffer = ScratchBuffer();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) out.push_back({infos[i].codepoint, infos[i].cluster});
}

// Break opportunities; a no-break space is not one.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// CJK punctuation that never starts a line (closing marks) or never ends one (opening marks).
bool IsClosing(char32_t c) {
  constexpr char32_t list[] = {0x3001, 0x3002, 0xFF0C, 0xFF0E, 0xFF01, 0xFF1F, 0xFF1A, 0xFF1B, 0x300D, 0x300F,
                               0x3011, 0x3009, 0x300B, 0xFF09, 0xFF3D, 0xFF5D, 0x30FC, 0x3005, ',', '.', '!',
                               '?', ':', ';', ')', ']', '}'};
  return std::find(std::begin(list), std::end(list), c) != std::end(list);
}
bool IsOpening(char32_t c) {
  constexpr char32_t list[] = {0x300C, 0x300E, 0x3010, 0x3008, 0x300A, 0xFF08, 0xFF3B, 0xFF5B, '(', '[', '{'};
  return std::find(std::begin(list), std::end(list), c) != std::end(list);
}

// Characters that keep the font of the one before them: spaces, combining marks, joiners and
// variation selectors.
bool Follows(char32_t c) {
  if (IsSpace(c) || c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F)) return true;
  if (c < 0x0300) return false;  // the first marks are the combining diacritics at U+0300
  hb_unicode_general_category_t cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// The first font of the stack that has `c`, except that once the stack reaches the default
// stack's fonts, the default stack's font for `script` goes first.
size_t FontFor(char32_t c, hb_script_t script, const std::vector<std::shared_ptr<Font>>& fonts) {
  size_t dedicated = SIZE_MAX;
  for (size_t i = 0; i < fonts.size() && dedicated == SIZE_MAX; ++i)
    if (fonts[i]->inDefaultStack() && fonts[i]->script() == static_cast<uint32_t>(script) && fonts[i]->HasGlyph(c))
      dedicated = i;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (dedicated != SIZE_MAX && fonts[i]->inDefaultStack()) return dedicated;
    if (fonts[i]->HasGlyph(c)) return i;
  }
  return 0;
}

// Characters drawn as emoji: the pictographic planes' symbols (emoticons, pictographs, flags,
// skin tones) and any character that asks for emoji presentation (followed by U+FE0F).
bool IsEmoji(char32_t c, char32_t next) { return (c >= 0x1F000 && c <= 0x1FAFF) || next == 0xFE0F; }

bool IsRealScript(hb_script_t s) {
  return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN && s != HB_SCRIPT_INVALID;
}

// HarfBuzz's script of each character; common and inherited ones take the script before them, or
// at the start the first one after them (all common: Common).
void Scripts(const std::vector<char32_t>& cps, std::vector<hb_script_t>& scripts) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  scripts.assign(cps.size(), HB_SCRIPT_INVALID);
  hb_script_t last = HB_SCRIPT_INVALID;
  size_t leading = cps.size();  // characters before the first real script
  for (size_t i = 0; i < cps.size(); ++i) {
    // ASCII letters are Latin and the rest of ASCII Common, as HarfBuzz's table has them.
    const char32_t c = cps[i];
    const hb_script_t s = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON)
                                   : hb_unicode_script(funcs, c);
    if (IsRealScript(s)) {
      if (last == HB_SCRIPT_INVALID) leading = i;
      last = s;
    }
    scripts[i] = last;
  }
  const hb_script_t first = leading < cps.size() ? scripts[leading] : HB_SCRIPT_COMMON;
  for (size_t i = 0; i < std::min(leading, cps.size()); ++i) scripts[i] = first;
}

// Embedding levels by the Unicode bidirectional algorithm; a failure (out of memory) leaves the
// paragraph at the base level.
void ResolveLevels(Paragraph& p, TextDirection direction) {
  // Below U+0590 (Hebrew, the first right-to-left script) every character is left-to-right, a
  // number or a neutral, and the explicit controls lie above it: a paragraph of only those, not
  // asked to run right to left, is at level 0 throughout, as the algorithm would find.
  p.leftToRightOnly = direction != TextDirection::RightToLeft &&
                      std::all_of(p.cps.begin(), p.cps.end(), [](char32_t c) { return c < 0x0590; });
  if (p.leftToRightOnly) {
    p.levels.assign(p.cps.size(), 0);
    p.base = FRIBIDI_PAR_LTR;
    return;
  }
  const auto n = static_cast<FriBidiStrIndex>(p.cps.size());
  const auto* str = reinterpret_cast<const FriBidiChar*>(p.cps.data());
  p.types.resize(p.cps.size());
  p.levels.assign(p.cps.size(), 0);
  std::vector<FriBidiBracketType> brackets(p.cps.size());
  fribidi_get_bidi_types(str, n, p.types.data());
  fribidi_get_bracket_types(str, n, p.types.data(), brackets.data());
  p.base = direction == TextDirection::RightToLeft  ? FRIBIDI_PAR_RTL
           : direction == TextDirection::LeftToRight ? FRIBIDI_PAR_LTR
                                                     : FRIBIDI_PAR_ON;
  FriBidiParType base = p.base;
  if (fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), n, &base, p.levels.data()) == 0) {
    base = p.base == FRIBIDI_PAR_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    p.levels.assign(p.cps.size(), base == FRIBIDI_PAR_RTL ? 1 : 0);
  }
  p.base = FRIBIDI_IS_RTL(base) ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
}

// Splits a paragraph into runs of one font, script and level, and shapes each.
void Shape(Paragraph& p, const std::vector<std::shared_ptr<Font>>& fonts, int32_t size64) {
  const std::vector<char32_t>& cps = p.cps;
  // This thread's, kept from one layout to the next with their room.
  thread_local std::vector<hb_script_t> scripts;
  thread_local std::vector<size_t> fontOf;
  Scripts(cps, scripts);
  fontOf.assign(cps.size(), 0);
  struct Chosen {
    char32_t c = 0;
    hb_script_t script = HB_SCRIPT_INVALID;
    size_t font = SIZE_MAX;
  };
  Chosen chosenFonts[512];
  for (size_t i = 0; i < cps.size(); ++i) {
    // Spaces, marks and joiners keep the font before them; a space only where that font has one,
    // and not after an emoji (the emoji font's spaces are as wide as its emoji).
    const Font& before = i > 0 ? *fonts[fontOf[i - 1]] : *fonts[0];
    const bool space = IsSpace(cps[i]);
    if (i > 0 && Follows(cps[i]) && (!space || (before.HasGlyph(cps[i]) && !before.colorBitmaps()))) {
      fontOf[i] = fontOf[i - 1];
      continue;
    }
    const char32_t next = i + 1 < cps.size() ? cps[i + 1] : 0;
    const hb_script_t script = IsEmoji(cps[i], next) ? static_cast<hb_script_t>(Font::EmojiScript) : scripts[i];
    // A text uses few characters over and over: each one's font is looked up in the fonts once.
    Chosen& chosen = chosenFonts[(cps[i] * 31u + static_cast<uint32_t>(script)) % std::size(chosenFonts)];
    if (chosen.font == SIZE_MAX || chosen.c != cps[i] || chosen.script != script)
      chosen = {cps[i], script, FontFor(cps[i], script, fonts)};
    fontOf[i] = chosen.font;
  }
  p.runOf.resize(cps.size());
  p.advance.assign(cps.size(), 0.0f);
  hb_buffer_t* buffer = ScratchBuffer();
  for (size_t start = 0; start < cps.size();) {
    size_t end = start;
    while (end < cps.size() && fontOf[end] == fontOf[start] && scripts[end] == scripts[start] &&
           p.levels[end] == p.levels[start])
      p.runOf[end++] = static_cast<uint32_t>(p.runs.size());
    Run run{start, end, fontOf[start], scripts[start], (p.levels[start] & 1) != 0};
    const Font& font = *fonts[run.font];
    hb_font_set_scale(font.shaper(), size64, size64);
    hb_buffer_clear_contents(buffer);
    // The whole paragraph goes in as context; only [start, end) is shaped. Clusters are indices.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(cps.data()), static_cast<int>(cps.size()),
                        static_cast<unsigned>(start), static_cast<int>(end - start));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, run.script);
    hb_buffer_guess_segment_properties(buffer);  // the language
    hb_shape(font.shaper(), buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    run.glyphBegin = p.glyphs.size();
    for (unsigned i = 0; i < count; ++i) {
      const Shaped s{infos[i].codepoint, infos[i].cluster, positions[i].x_advance / 64.0f,
                     positions[i].x_offset / 64.0f, positions[i].y_offset / 64.0f};
      if (s.cluster < start || s.cluster >= end) continue;  // HarfBuzz keeps clusters in the item
      p.advance[s.cluster] += s.advance;
      p.glyphs.push_back(s);
    }
    run.glyphEnd = p.glyphs.size();
    p.runs.push_back(run);
    start = end;
  }
}

// A line of a paragraph: characters [begin, end) are drawn; the next line starts at `next`.
struct Span {
  size_t begin, end;
};

std::vector<Span> Break(const std::vector<char32_t>& cps, const std::vector<float>& advance, const TextBox& box) {
  std::vector<Span> spans;
  const float limit = box.width + 0.01f;  // rounding of advances must not break a line that fits exactly
  size_t start = 0;
  const size_t n = cps.size();
  while (true) {
    float width = 0;
    size_t breakAt = SIZE_MAX;  // where the line may end: before this character
    size_t i = start;
    size_t end = n, next = n;
    bool visible = false;  // the line holds a character that is not a space
    for (; i < n; ++i) {
      const char32_t c = cps[i];
      if (IsSpace(c)) {
        if (i > start && !IsSpace(cps[i - 1])) breakAt = i;
        width += advance[i];
        continue;
      }
      if (i > start && !IsSpace(cps[i - 1]) && TextLayout::CjkBreakBetween(cps[i - 1], c)) breakAt = i;
      if (box.wrap && visible && width + advance[i] > limit) {
        end = breakAt != SIZE_MAX ? breakAt : i;
        next = end;
        break;
      }
      width += advance[i];
      visible = true;
    }
    while (next < n && IsSpace(cps[next])) ++next;
    if (i >= n) end = n;
    spans.push_back({start, end});
    if (next >= n || end >= n) break;
    start = next;
  }
  return spans;
}

}  // namespace

bool TextLayout::CjkBreakBetween(char32_t before, char32_t after) {
  if (!IsCjk(before) && !IsCjk(after)) return false;
  return !IsClosing(after) && !IsOpening(before);
}

std::vector<std::shared_ptr<Font>> TextLayout::StackWith(std::shared_ptr<Font> font) {
  std::vector<std::shared_ptr<Font>> stack;
  if (font) stack.push_back(std::move(font));
  for (const std::shared_ptr<Font>& f : Font::DefaultStack())
    if (std::find(stack.begin(), stack.end(), f) == stack.end()) stack.push_back(f);
  return stack;
}

TextLayout TextLayout::Make(std::string_view text, std::vector<std::shared_ptr<Font>> fonts, float pixelSize,
                            const TextBox& box) {
  TextLayout layout;
  layout.fonts = std::move(fonts);
  layout.pixelSize = pixelSize;
  if (text.empty() || layout.fonts.empty() || !(pixelSize > 0) || !std::isfinite(pixelSize)) return layout;
  const int32_t size64 = static_cast<int32_t>(std::lround(std::min(pixelSize, 4096.0f) * 64.0f));
  layout.metrics = layout.fonts.front()->Metrics(static_cast<float>(size64) / 64.0f);
  const float lineHeight = layout.metrics.lineHeight();

  thread_local std::vector<Char> chars;  // keeps its room from one layout to the next
  Decode(text, chars);
  layout.glyphs.reserve(chars.size());
  // Paragraphs end at "\n", "\r\n" or "\r".
  size_t p = 0;
  while (p <= chars.size()) {
    size_t q = p;
    while (q < chars.size() && chars[q].cp != '\n' && chars[q].cp != '\r') ++q;
    // This thread's paragraph, emptied: its vectors keep their room from one layout to the next.
    thread_local Paragraph para;
    para.cps.clear();
    para.runs.clear();
    para.glyphs.clear();
    para.cps.reserve(q - p);
    for (size_t k = p; k < q; ++k) para.cps.push_back(chars[k].cp);
    ResolveLevels(para, box.direction);
    Shape(para, layout.fonts, size64);
    const std::vector<char32_t>& cps = para.cps;
    auto byteAt = [&](size_t k) { return p + k < chars.size() ? chars[p + k].byte : static_cast<uint32_t>(text.size()); };
    // Visual order, line by line: fribidi_reorder_line permutes the entries of its line.
    thread_local std::vector<FriBidiStrIndex> order;
    order.resize(cps.size());
    for (size_t k = 0; k < cps.size(); ++k) order[k] = static_cast<FriBidiStrIndex>(k);

    for (Span span : Break(cps, para.advance, box)) {
      const auto lineIndex = static_cast<int32_t>(layout.lines.size());
      Line line;
      line.rightToLeft = para.base == FRIBIDI_PAR_RTL;
      size_t drawnEnd = span.end;
      while (drawnEnd > span.begin && IsSpace(cps[drawnEnd - 1])) --drawnEnd;
      line.text = std::string(text.substr(byteAt(span.begin), byteAt(drawnEnd) - byteAt(span.begin)));
      for (size_t k = span.begin; k < drawnEnd; ++k) line.width += para.advance[k];
      const auto length = static_cast<FriBidiStrIndex>(drawnEnd - span.begin);
      if (length > 0 && !para.leftToRightOnly && fribidi_reorder_line(0, para.types.data(), length, static_cast<FriBidiStrIndex>(span.begin),
                                             para.base, para.levels.data(), nullptr, order.data()) == 0) {
        // Out of memory: logical order.
        for (size_t k = span.begin; k < drawnEnd; ++k) order[k] = static_cast<FriBidiStrIndex>(k);
      }
      float pen = 0;
      // Pieces: stretches of the line that are on the screen in one run's order; each draws the
      // run's glyphs of those characters.
      for (size_t v = span.begin; v < drawnEnd;) {
        const auto first = static_cast<size_t>(order[v]);
        const Run& run = para.runs[para.runOf[first]];
        const ptrdiff_t step = run.rightToLeft ? -1 : 1;
        size_t last = first, w = v + 1;
        while (w < drawnEnd && static_cast<ptrdiff_t>(order[w]) == static_cast<ptrdiff_t>(last) + step &&
               para.runOf[static_cast<size_t>(order[w])] == para.runOf[first]) {
          last = static_cast<size_t>(order[w]);
          ++w;
        }
        const size_t lo = std::min(first, last), hi = std::max(first, last);
        const auto glyphsBegin = para.glyphs.begin() + static_cast<ptrdiff_t>(run.glyphBegin);
        const auto glyphsEnd = para.glyphs.begin() + static_cast<ptrdiff_t>(run.glyphEnd);
        // The run's glyphs of clusters lo..hi lie together: before them, clusters below lo
        // (left to right) or above hi (right to left).
        auto from = std::partition_point(glyphsBegin, glyphsEnd, [&](const Shaped& s) {
          return run.rightToLeft ? s.cluster > hi : s.cluster < lo;
        });
        for (auto g = from; g != glyphsEnd && g->cluster >= lo && g->cluster <= hi; ++g) {
          layout.glyphs.push_back({layout.fonts[run.font].get(), g->glyph, pen + g->xOffset, -g->yOffset, lineIndex,
                                   byteAt(g->cluster)});
          pen += g->advance;
        }
        v = w;
      }
      layout.lines.push_back(std::move(line));
    }
    if (q >= chars.size()) break;
    // "\r\n" is one newline.
    p = (chars[q].cp == '\r' && q + 1 < chars.size() && chars[q + 1].cp == '\n') ? q + 2 : q + 1;
  }

  const float blockHeight = static_cast<float>(layout.lines.size()) * lineHeight - layout.metrics.lineGap;
  float top = 0;
  if (box.vertical == VerticalAlignment::Middle) top = (box.height - blockHeight) / 2;
  if (box.vertical == VerticalAlignment::Bottom) top = box.height - blockHeight;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    Line& line = layout.lines[i];
    line.baseline = top + layout.metrics.ascender + static_cast<float>(i) * lineHeight;
    if (box.horizontal == HorizontalAlignment::Center) line.x = (box.width - line.width) / 2;
    if (box.horizontal == HorizontalAlignment::Right) line.x = box.width - line.width;
  }
  // A font's advances can add up past what pixel arithmetic in whole numbers holds (a bundle's
  // font at 16 units per em advances 4096 em a glyph): glyphs that far out are far off any frame,
  // so they are kept at MaxOffset.
  for (Glyph& g : layout.glyphs) {
    const Line& line = layout.lines[static_cast<size_t>(g.line)];
    g.x = std::clamp(g.x + line.x, -MaxOffset, MaxOffset);
    g.y = std::clamp(g.y + line.baseline, -MaxOffset, MaxOffset);
  }
  return layout;
}

}  // namespace Engine
