// ConsoleToScreen with a 1 MB log line: the message reaches the console through the log's
// message notification, is cut into lines of 120 UTF-16 units and trimmed to the newest 49.
// Goal: at most 5 ms per line.
//   build/release/bin/console_bench
//
// Two texts: ASCII, and CJK (three bytes, one unit a character), which takes the slower path of
// the code-point walk. Each checks what the console kept.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "launcher/widgets/ConsoleToScreen.h"

using namespace Engine;

namespace {

constexpr size_t Megabyte = 1 << 20;

void Run(benchmark::State& state, const std::string& line, const std::string& lastLine) {
  Log::SetStderr(false);
  Application::Reset();
  auto* console = GameObject::Create("console").AddComponent<ConsoleToScreen>();
  for (auto _ : state) Log::Info(line);
  const std::string& text = console->logStr();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  const size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
  if (lines != 49 || text.substr(lastStart, text.size() - 1 - lastStart) != lastLine)
    state.SkipWithError("the console did not keep the newest 49 lines");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  Application::Reset();
}

void BM_OneMegabyteAsciiLine(benchmark::State& state) {
  const std::string line(Megabyte, 'x');
  Run(state, line, std::string(Megabyte % 120, 'x'));  // the rest after the last full line
}

void BM_OneMegabyteCjkLine(benchmark::State& state) {
  std::string line;
  while (line.size() + 3 <= Megabyte) line += "\xE4\xB8\x96";  // U+4E16
  const size_t characters = line.size() / 3;
  std::string last;
  for (size_t i = 0; i < (characters % 120 ? characters % 120 : 120); ++i) last += "\xE4\xB8\x96";
  Run(state, line, last);
}

}  // namespace

BENCHMARK(BM_OneMegabyteAsciiLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMegabyteCjkLine)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
