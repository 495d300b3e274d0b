// Shaping and laying out one paragraph of 1, 10 and 100 KB (Latin words, wrapped in a 300 px box
// at 16 px: TextLayout::Make, what every text on screen goes through) beside HarfBuzz's hb_shape
// on the same text with the same font at the same size, which is what hb-shape runs: ours adds
// the line breaks, the bidirectional levels, the font for each character and the placement.
// The two take turns; the program prints each one's median and the median ratio ours / hb_shape
// with its range, and ours per KB at each length (linear: the same at 1, 10 and 100 KB).
// Goal: at most 1.5 times hb_shape, at every length.
//
//   build/release/bin/text_vs_hbshape [ROUNDS]     rounds of each length, default 15
//
// Checks that both gave glyphs for the whole text (ours at least as many as HarfBuzz less the
// spaces that end lines).

#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/Log.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextLayout.h"

using namespace Engine;

namespace {

constexpr double Goal = 1.5;

std::string Paragraph(size_t bytes) {
  static const char* const words[] = {"Spin", "the", "reels", "and", "collect", "your", "daily", "bonus,", "jackpot!"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += words[i % std::size(words)];
    text += ' ';
  }
  return text;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Log::SetStderrMinimum(LogType::Error);
  const auto fonts = TextLayout::StackWith(nullptr);
  if (fonts.empty()) {
    std::fprintf(stderr, "text_vs_hbshape: no fonts: run scripts/setup.sh\n");
    return 1;
  }
  constexpr float PixelSize = 16;
  const TextBox box{300, 1000};
  hb_font_t* font = fonts[0]->shaper();
  hb_buffer_t* buffer = hb_buffer_create();
  bool met = true;
  double perKbFirst = 0, perKbLast = 0;
  std::printf("text_vs_hbshape: %s at %.0f px; ours: TextLayout::Make in a %.0f px box; theirs: hb_shape\n",
              fonts[0]->name().c_str(), PixelSize, box.width);
  for (size_t kb : {1, 10, 100}) {
    const std::string text = Paragraph(kb * 1024);
    // More turns of the short ones, that each figure sums enough work to time.
    const int turns = rounds * static_cast<int>(std::max<size_t>(1, 100 / kb));
    std::vector<double> ours, theirs, ratios;
    size_t ourGlyphs = 0, theirGlyphs = 0, lines = 0;
    for (int i = 0; i < turns; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      TextLayout layout = TextLayout::Make(text, fonts, PixelSize, box);
      auto t1 = std::chrono::steady_clock::now();
      // What hb-shape does with the text: the font at the size, the buffer's properties guessed.
      hb_font_set_scale(font, static_cast<int>(PixelSize * 64), static_cast<int>(PixelSize * 64));
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      auto t2 = std::chrono::steady_clock::now();
      ourGlyphs = layout.glyphs.size();
      lines = layout.lines.size();
      theirGlyphs = hb_buffer_get_length(buffer);
      ours.push_back(Ms(t1 - t0));
      theirs.push_back(Ms(t2 - t1));
      ratios.push_back(ours.back() / theirs.back());
    }
    if (theirGlyphs == 0 || ourGlyphs + lines < theirGlyphs) {
      std::fprintf(stderr, "text_vs_hbshape: %zu KB: %zu glyphs in %zu lines, HarfBuzz %zu: glyphs were lost\n", kb,
                   ourGlyphs, lines, theirGlyphs);
      return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    const double perKb = Median(ours) / static_cast<double>(kb);
    if (kb == 1) perKbFirst = perKb;
    perKbLast = perKb;
    met = met && ratio <= Goal;
    std::printf("  %3zu KB (%zu glyphs, %zu lines): ours %.3f ms, hb_shape %.3f ms; ours / hb_shape %.2f "
                "(%.2f..%.2f) over %d turns; ours %.1f us a KB\n",
                kb, ourGlyphs, lines, Median(ours), Median(theirs), ratio, ratios.front(), ratios.back(), turns,
                perKb * 1000);
  }
  hb_buffer_destroy(buffer);
  std::printf("  linear: ours a KB at 100 KB / at 1 KB %.2f\n", perKbLast / perKbFirst);
  std::printf("  goal <= %.1fx hb_shape at every length: %s\n", Goal, met ? "met" : "NOT met");
  return 0;
}
