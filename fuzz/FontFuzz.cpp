// A font from a bundle (outside input): loaded from its bytes, texts of several scripts shaped and
// laid out with it (right to left, mixed, wrapped into narrow lines), and every glyph they use
// rasterised at a few sizes. The input's last bytes (up to 64) are laid out as one more text, so
// that the fuzzer also varies the text the layout reorders and breaks. A font that loads must give finite positions and glyph bitmaps
// within the bounds, with one coverage byte per pixel.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextLayout.h"

namespace {

constexpr const char* Texts[] = {
    "AV Hello, world!",
    "السلام عليكم 123",
    "الجائزة 500 دولار Bonus!",
    "שלום (עולם)",
    "नमस्ते दुनिया",
    "สวัสดีชาวโลก",
    "你好，世界",
    "Win 🎰💰 7️⃣ 👨‍👩‍👧",
};

void CheckLayout(const Engine::TextLayout& layout, const Engine::Font& font) {
  for (const Engine::TextLayout::Line& line : layout.lines)
    Fuzz::Check(std::isfinite(line.x) && std::isfinite(line.width) && std::isfinite(line.baseline),
                "a line placed at a position that is not finite");
  for (const Engine::TextLayout::Glyph& g : layout.glyphs) {
    Fuzz::Check(g.font == &font, "a glyph from a font not in the stack");
    Fuzz::Check(std::abs(g.x) <= Engine::TextLayout::MaxOffset && std::abs(g.y) <= Engine::TextLayout::MaxOffset,
                "a glyph placed past the largest offset");
    Fuzz::Check(g.line >= 0 && static_cast<size_t>(g.line) < layout.lines.size(), "a glyph on no line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::QuietLogs();
  Engine::Result<std::shared_ptr<Engine::Font>> loaded =
      Engine::Font::LoadFromMemory(std::vector<uint8_t>(data, data + size), "fuzz");
  if (!loaded) return 0;
  const std::shared_ptr<Engine::Font>& font = *loaded;
  const Engine::FontMetrics metrics = font->Metrics(20);
  Fuzz::Check(std::isfinite(metrics.lineHeight()), "line height is not finite");

  std::vector<std::string_view> texts(std::begin(Texts), std::end(Texts));
  const size_t tail = std::min<size_t>(size, 64);
  texts.push_back(Fuzz::Text(data + size - tail, tail));
  std::set<std::pair<uint32_t, int32_t>> drawn;
  for (float pixelSize : {1.0f, 13.0f, 40.0f}) {
    const auto size64 = static_cast<int32_t>(pixelSize * 64);
    for (std::string_view text : texts) {
      for (float width : {1e6f, 3 * pixelSize}) {
        Engine::TextBox box{width, 100};
        box.direction = width > 1e5f ? Engine::TextDirection::Auto : Engine::TextDirection::RightToLeft;
        const Engine::TextLayout layout = Engine::TextLayout::Make(text, {font}, pixelSize, box);
        CheckLayout(layout, *font);
        for (const Engine::TextLayout::Glyph& g : layout.glyphs) {
          if (!drawn.insert({g.glyph, size64}).second) continue;
          const Engine::GlyphBitmap bitmap = font->Rasterize(g.glyph, size64);
          const int64_t w = bitmap.width, h = bitmap.height;
          Fuzz::Check(w >= 0 && h >= 0, "a glyph bitmap of negative size");
          Fuzz::Check(bitmap.coverage.size() == static_cast<size_t>(w * h), "coverage does not match the size");
          Fuzz::Check(w <= Engine::Font::MaxGlyphSide(size64) && h <= Engine::Font::MaxGlyphSide(size64) &&
                          w * h <= Engine::Font::MaxGlyphPixels,
                      "a glyph bitmap past the bounds");
        }
      }
    }
  }
  return 0;
}
