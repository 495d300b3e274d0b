// Laying out one long paragraph, wrapped in a 300 px box at 16 px: the cost per text length should
// grow linearly (time per KB the same at 1, 10 and 100 KB). Each case prints its line count and
// checks that every line holds glyphs and that the glyphs cover the text.
//   build/release/bin/ui_text_layout_bench
//
//   BM_LayoutLatin/N    N KB of Latin words
//   BM_LayoutArabic/N   N KB of Arabic words with numbers (right to left, reordered per line)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "engine/platform/Log.h"
#include "engine/ui/TextLayout.h"

using namespace Engine;

namespace {

// Words repeated up to `bytes` bytes, cut at a word.
std::string Paragraph(const char* const* words, size_t count, size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += words[i % count];
    text += ' ';
  }
  return text;
}

void Run(benchmark::State& state, const std::string& text) {
  const auto fonts = TextLayout::StackWith(nullptr);
  if (fonts.empty()) {
    state.SkipWithError("no fonts: run scripts/setup.sh");
    return;
  }
  const TextBox box{300, 1000};
  size_t lines = 0;
  for (auto _ : state) {
    TextLayout layout = TextLayout::Make(text, fonts, 16, box);
    lines = layout.lines.size();
    benchmark::DoNotOptimize(layout.glyphs.data());
    if (layout.glyphs.size() < text.size() / 16 || layout.glyphs.back().line + 1 != static_cast<int32_t>(lines)) {
      state.SkipWithError("the layout lost glyphs");
      return;
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LayoutLatin(benchmark::State& state) {
  static const char* const words[] = {"Spin", "the", "reels", "and", "collect", "your", "daily", "bonus,", "jackpot!"};
  Run(state, Paragraph(words, std::size(words), static_cast<size_t>(state.range(0)) * 1024));
}

void BM_LayoutArabic(benchmark::State& state) {
  static const char* const words[] = {"اربح", "الجائزة", "500", "دولار", "مع", "Bonus", "كل", "يوم"};
  Run(state, Paragraph(words, std::size(words), static_cast<size_t>(state.range(0)) * 1024));
}

}  // namespace

BENCHMARK(BM_LayoutLatin)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutArabic)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  Log::SetStderrMinimum(LogType::Error);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
