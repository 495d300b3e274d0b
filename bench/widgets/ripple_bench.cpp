// The ripple pass: RippleEffect's after-render hook over a 1080 × 1920 frame with three droplets
// under way, through the sample module's ripple shader (samples/hotupdate/Effects.cpp), beside a
// plain copy pass of the same frame (Graphics::Blit without a material). Goal: at most 8 ms a
// frame for the ripple pass on the thread pool's bands of rows.
//   build/release/bin/ripple_bench [frames]      default 60
//
// The two passes take turns, frame by frame; the program prints the median and the range of each
// in ms, and checks that the ripple pass changed the picture and the copy did not, that one band
// on one thread draws what the pool's bands draw, and that the shader's pixel form agrees with
// its row form.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Effects.h"
#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/platform/ThreadPool.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Shader.h"
#include "launcher/widgets/RippleEffect.h"

using namespace Engine;

namespace {

constexpr int Width = 1080, Height = 1920;
constexpr double GoalMs = 8;

// A frame with something to refract: stripes and a gradient.
void Paint(Texture2D& t) {
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      t.SetPixel32(x, y, {static_cast<uint8_t>((x / 40) % 2 ? 230 : 40), static_cast<uint8_t>(y * 255 / Height),
                          static_cast<uint8_t>((y / 60) % 2 ? 200 : 90), 255});
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double median, low, high;
};
Spread Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Log::SetStderrMinimum(LogType::Warning);
  Application::UseManualClock();
  Screen::SetResolution(Width, Height);
  HotUpdate::RegisterRippleShader();

  auto& object = GameObject::Create("Main Camera");
  auto* camera = object.AddComponent<Camera>();
  auto* ripple = object.AddComponent<Orvane::RippleEffect>();
  ripple->c = Ref<Camera>(camera);
  // Three rings of different ages: 0.9 s, 0.6 s and 0.3 s.
  Application::Step(0.02);
  const float points[3][2] = {{0.3f, 0.3f}, {0.7f, 0.5f}, {0.5f, 0.8f}};
  for (const auto& p : points) {
    ripple->Emit(p[0], p[1]);
    for (int i = 0; i < 15; ++i) Application::Step(0.02);
  }

  Texture2D source(Width, Height);
  Paint(source);
  Texture2D rippled(Width, Height), copied(Width, Height);
  std::vector<double> rippleMs, copyMs;
  for (int i = 0; i < frames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ripple->OnRenderImage(source, rippled);
    auto t1 = std::chrono::steady_clock::now();
    Graphics::Blit(source, copied);
    auto t2 = std::chrono::steady_clock::now();
    rippleMs.push_back(Ms(t1 - t0));
    copyMs.push_back(Ms(t2 - t1));
  }

  // The same pass in one band on this thread: the cost of the pixels without the pool.
  std::vector<double> oneThreadMs;
  Texture2D single(Width, Height);
  for (int i = 0; i < std::max(1, frames / 10); ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Graphics::BlitRows(source, single, ripple->material.get(), 0, Height);
    oneThreadMs.push_back(Ms(std::chrono::steady_clock::now() - t0));
  }
  if (single.pixels() != rippled.pixels()) {
    std::fprintf(stderr, "ripple_bench: one band drew another picture than the pool's bands\n");
    return 1;
  }

  // The shader's pixel form (images drawn with the material) draws the same picture to a unit
  // of a byte: checked on a spread of pixels.
  int mismatches = 0;
  ShaderContext one;
  one.source = &source;
  one.material = ripple->material.get();
  for (int i = 0; i < Width * Height; i += 4099) {
    const int x = i % Width, y = i / Width;
    one.uv = {(static_cast<float>(x) + 0.5f) / Width, 1.0f - (static_cast<float>(y) + 0.5f) / Height};
    const Color32 want = Color32::From(ripple->material->shader()->Run(one)), got = rippled.GetPixel32(x, y);
    auto near = [](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) <= 1; };
    if (!near(want.r, got.r) || !near(want.g, got.g) || !near(want.b, got.b) || want.a != got.a) ++mismatches;
  }
  if (mismatches > 0) {
    std::fprintf(stderr, "ripple_bench: the pixel form differs from the row form at %d of the pixels checked\n",
                 mismatches);
    return 1;
  }

  if (copied.pixels() != source.pixels()) {
    std::fprintf(stderr, "ripple_bench: the copy pass changed the picture\n");
    return 1;
  }
  size_t changed = 0;
  for (size_t i = 0; i < source.pixels().size(); i += 4) changed += rippled.pixels()[i] != source.pixels()[i];
  if (changed == 0) {
    std::fprintf(stderr, "ripple_bench: the ripple pass left the picture as it was\n");
    return 1;
  }
  const Spread r = Summary(rippleMs), c = Summary(copyMs);
  std::printf("ripple pass %dx%d, 3 droplets, %d bands: median %.2f ms (%.2f..%.2f) over %d frames; %.1f%% of the "
              "pixels changed\n",
              Width, Height, ThreadPool::ThreadCount(), r.median, r.low, r.high, frames,
              100.0 * static_cast<double>(changed) / (Width * Height));
  std::printf("copy pass: median %.2f ms (%.2f..%.2f); ripple / copy %.1f\n", c.median, c.low, c.high,
              r.median / c.median);
  const Spread o = Summary(oneThreadMs);
  std::printf("ripple pass in one band on one thread: median %.2f ms (%.2f..%.2f), %.1f ns a pixel\n", o.median, o.low,
              o.high, o.median * 1e6 / (Width * Height));
  std::printf("goal <= %.0f ms: %s\n", GoalMs, r.median <= GoalMs ? "met" : "NOT met");
  Application::Reset();
  return 0;
}
