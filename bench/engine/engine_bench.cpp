// Cost of one frame with many components, routines or delayed calls.
// Goal: at most 100 ns per item per frame (10,000 items cost at most 1 ms a frame).
//   build/release/bin/engine_bench

#include <benchmark/benchmark.h>

#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"

using namespace Engine;

namespace {

constexpr int Items = 10000;

class Ticker : public Script {
 public:
  int ticks = 0;
  void Update() override { ++ticks; }
};

class Waiter : public Script {
 public:
  void Noop() {}
};
ORVANE_INVOKABLE(Waiter, Noop);

Routine WaitForever(int& resumes) {
  for (;;) {
    co_await NextFrame{};
    ++resumes;
  }
}

void Fresh() {
  Log::SetStderr(false);
  Application::Reset();
  Application::UseManualClock();
}

void BM_FrameWithUpdatingComponents(benchmark::State& state) {
  Fresh();
  for (int i = 0; i < Items; ++i) GameObject::Create("t").AddComponent<Ticker>();
  Application::Step(0.016);  // start steps
  for (auto _ : state) Application::Step(0.016);
  state.SetItemsProcessed(state.iterations() * Items);
  Application::Reset();
}
BENCHMARK(BM_FrameWithUpdatingComponents)->Unit(benchmark::kMicrosecond);

void BM_FrameWithRoutinesWaitingAFrame(benchmark::State& state) {
  Fresh();
  int resumes = 0;
  auto* host = GameObject::Create("host").AddComponent<Waiter>();
  for (int i = 0; i < Items; ++i) host->StartCoroutine(WaitForever(resumes));
  for (auto _ : state) Application::Step(0.016);
  state.SetItemsProcessed(state.iterations() * Items);
  benchmark::DoNotOptimize(resumes);
  Application::Reset();
}
BENCHMARK(BM_FrameWithRoutinesWaitingAFrame)->Unit(benchmark::kMicrosecond);

void BM_FrameWithPendingDelayedCalls(benchmark::State& state) {
  Fresh();
  auto* host = GameObject::Create("host").AddComponent<Waiter>();
  for (int i = 0; i < Items; ++i) host->Invoke("Noop", 1e9f);  // pending, never due
  for (auto _ : state) Application::Step(0.016);
  state.SetItemsProcessed(state.iterations() * Items);
  Application::Reset();
}
BENCHMARK(BM_FrameWithPendingDelayedCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
