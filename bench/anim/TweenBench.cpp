// Advances 10,000 float tweens per frame and prints the time per tween of one frame's tween
// phase, with a checksum of the tweened values. tweenjs_bench.mjs does the same work with
// @tweenjs/tween.js; tween_vs_tweenjs.sh runs both in alternation.
//
//   anim_tween_bench [tweens=10000] [frames=40] [warmup=10]
//
// Each tween i has its own target object, runs from 0 to 100 + i % 7 over 1 + (i % 10) / 10
// seconds with the i % 8-th ease of the list below; frames are 1/60 s, so none completes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/loop/Application.h"

using namespace Engine;

int main(int argc, char** argv) {
  int tweens = argc > 1 ? std::atoi(argv[1]) : 10000;
  int frames = argc > 2 ? std::atoi(argv[2]) : 40;
  int warmup = argc > 3 ? std::atoi(argv[3]) : 10;
  const Ease eases[8] = {Ease::Linear, Ease::OutQuad, Ease::InOutCubic, Ease::InSine,
                         Ease::OutExpo, Ease::InOutCirc, Ease::OutBounce, Ease::InQuart};

  Application::UseManualClock();
  std::vector<std::unique_ptr<Object>> targets;
  std::vector<float> values(static_cast<size_t>(tweens), 0.0f);
  targets.reserve(static_cast<size_t>(tweens));
  for (int i = 0; i < tweens; ++i) {
    targets.push_back(std::make_unique<Object>());
    float* v = &values[static_cast<size_t>(i)];
    Tween::To<float>(*targets.back(), [v] { return *v; }, [v](float x) { *v = x; }, 100.0f + static_cast<float>(i % 7),
                     1.0f + static_cast<float>(i % 10) / 10.0f)
        .SetEase(eases[i % 8]);
  }

  std::vector<double> ns;
  for (int f = 0; f < warmup + frames; ++f) {
    auto start = std::chrono::steady_clock::now();
    Application::Step(1.0 / 60);
    auto stop = std::chrono::steady_clock::now();
    if (f >= warmup) ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count() / tweens);
  }
  std::sort(ns.begin(), ns.end());
  double sum = 0;
  for (float v : values) sum += v;
  std::printf("ns_per_tween=%.2f checksum=%.4f active=%zu\n", ns[ns.size() / 2], sum, Tween::activeCount());
  return 0;
}
