// The sample slot machine's frame in the software renderer at 1080 x 1920: the reels, the texts
// and the themed symbols' skeletons, frame after frame through a whole round (spin, rest, the
// win's flight) on the manual clock at 60 frames a second. Prints the median and the worst
// frame time (the frame loop's update and the render together) over several rounds; the goal is
// a median within a 60 Hz frame (16.7 ms) in a release build. It draws the reels alone, not the
// sample's whole screen (its wheel, ripples, bars and console): bench/frames/frame_bench.sh times
// that, as the player draws it.
//
//   bench_slot_machine [ROUNDS]     default 3

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/loop/Application.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Renderer.h"
#include "samples/hotupdate/SlotMachine.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::ifstream in(SLOT_BUNDLE, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Engine::Screen::SetResolution(1080, 1920);
  std::vector<double> frames, buildMs, firstDrawMs;
  for (int round = 0; round < rounds; ++round) {
    Engine::Application::Reset();
    Engine::Application::UseManualClock();
    auto bundle = Engine::AssetBundle::LoadFromMemory(bytes);
    if (!bundle) {
      std::fprintf(stderr, "bench_slot_machine: %s: %s\n", SLOT_BUNDLE, bundle.error.c_str());
      return 1;
    }
    Engine::GameObject& canvas = HotUpdate::SlotMachine::CreateCanvas();
    const auto built = std::chrono::steady_clock::now();
    HotUpdate::SlotMachine* machine = HotUpdate::SlotMachine::Build(*bundle, canvas.transform(), 7 + round);
    if (!machine) return 1;
    const auto drawn = std::chrono::steady_clock::now();
    Engine::Renderer::Active().Render();  // first use: glyphs rasterised, pictures decoded
    const auto end = std::chrono::steady_clock::now();
    buildMs.push_back(std::chrono::duration<double, std::milli>(drawn - built).count());
    firstDrawMs.push_back(std::chrono::duration<double, std::milli>(end - drawn).count());
    while (machine->phase() != HotUpdate::SlotMachine::Phase::Done) {
      const auto begin = std::chrono::steady_clock::now();
      Engine::Application::Step(1.0 / 60);
      Engine::Renderer::Active().Render();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
  }
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  std::printf("bench_slot_machine: %zu frames at 1080 x 1920 (%d rounds), the reels alone: median %.2f ms, worst %.2f ms "
              "(goal: median <= 16.7 ms; the sample's whole screen: bench/frames/frame_bench.sh)\n",
              frames.size(), rounds, sorted[sorted.size() / 2], sorted.back());
  std::printf("bench_slot_machine: building the machine from its bundle %.2f ms, its first frame %.2f ms (round 1)\n",
              buildMs.front(), firstDrawMs.front());
  Engine::Application::Reset();
  return 0;
}
