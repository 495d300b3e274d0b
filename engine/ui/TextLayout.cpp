#include "engine/ui/TextLayout.h"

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

// One shaped glyph of a paragraph, in logical order.
struct Shaped {
  size_t font;
  uint32_t glyph;
  uint32_t cluster;  // index of its first character in the paragraph
  float advance, xOffset, yOffset;
};

// The text as code points; bytes that are not UTF-8 become U+FFFD (HarfBuzz's decoder).
std::vector<Char> Decode(std::string_view text) {
  std::vector<Char> out;
  if (text.empty()) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) out.push_back({infos[i].codepoint, infos[i].cluster});
  hb_buffer_destroy(buffer);
  return out;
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
  hb_unicode_general_category_t cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

size_t FontFor(char32_t c, const std::vector<std::shared_ptr<Font>>& fonts) {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]->HasGlyph(c)) return i;
  return 0;
}

// Shapes a paragraph run by run, one run per stretch of characters drawn from the same font.
std::vector<Shaped> Shape(const std::vector<char32_t>& cps, const std::vector<std::shared_ptr<Font>>& fonts,
                          int32_t size64) {
  std::vector<size_t> fontOf(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    if (i > 0 && Follows(cps[i]) && (fonts[fontOf[i - 1]]->HasGlyph(cps[i]) || !IsSpace(cps[i]))) {
      fontOf[i] = fontOf[i - 1];
      continue;
    }
    fontOf[i] = FontFor(cps[i], fonts);
  }
  std::vector<Shaped> out;
  hb_buffer_t* buffer = hb_buffer_create();
  for (size_t start = 0; start < cps.size();) {
    size_t end = start;
    while (end < cps.size() && fontOf[end] == fontOf[start]) ++end;
    const Font& font = *fonts[fontOf[start]];
    hb_font_set_scale(font.shaper(), size64, size64);
    hb_buffer_clear_contents(buffer);
    // The whole paragraph goes in as context; only [start, end) is shaped. Clusters are indices.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(cps.data()), static_cast<int>(cps.size()),
                        static_cast<unsigned>(start), static_cast<int>(end - start));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font.shaper(), buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i)
      out.push_back({fontOf[start], infos[i].codepoint, infos[i].cluster, positions[i].x_advance / 64.0f,
                     positions[i].x_offset / 64.0f, positions[i].y_offset / 64.0f});
    start = end;
  }
  hb_buffer_destroy(buffer);
  return out;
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

  std::vector<Char> chars = Decode(text);
  // Paragraphs end at "\n", "\r\n" or "\r".
  size_t p = 0;
  while (p <= chars.size()) {
    size_t q = p;
    while (q < chars.size() && chars[q].cp != '\n' && chars[q].cp != '\r') ++q;
    std::vector<char32_t> cps;
    for (size_t k = p; k < q; ++k) cps.push_back(chars[k].cp);
    std::vector<Shaped> shaped = Shape(cps, layout.fonts, size64);
    std::vector<float> advance(cps.size(), 0.0f);
    for (const Shaped& s : shaped) advance[s.cluster] += s.advance;
    auto byteAt = [&](size_t k) { return p + k < chars.size() ? chars[p + k].byte : text.size(); };

    for (Span span : Break(cps, advance, box)) {
      const auto lineIndex = static_cast<int32_t>(layout.lines.size());
      Line line;
      size_t drawnEnd = span.end;
      while (drawnEnd > span.begin && IsSpace(cps[drawnEnd - 1])) --drawnEnd;
      line.text = std::string(text.substr(byteAt(span.begin), byteAt(drawnEnd) - byteAt(span.begin)));
      for (size_t k = span.begin; k < drawnEnd; ++k) line.width += advance[k];
      float pen = 0;
      for (const Shaped& s : shaped) {
        if (s.cluster < span.begin || s.cluster >= span.end) continue;
        layout.glyphs.push_back({layout.fonts[s.font].get(), s.glyph, pen + s.xOffset, -s.yOffset, lineIndex});
        pen += s.advance;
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
  for (Glyph& g : layout.glyphs) {
    const Line& line = layout.lines[static_cast<size_t>(g.line)];
    g.x += line.x;
    g.y += line.baseline;
  }
  return layout;
}

}  // namespace Engine
