// Cost of one frame with many components, routines or delayed calls.
// Goal: at most 100 ns per item per frame (10,000 items cost at most 1 ms a frame).
// Updating components are also measured at 100,000 (per_component: the time per component).
// Setting up and destroying scene objects in one frame (1,000 / 10,000 / 100,000 items).
// Goal: destroying stays linear, at most 0.5 us per object at 100,000.
//   build/release/bin/engine_bench

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

// One object per component; the argument is the number of components.
void BM_FrameWithUpdatingComponents(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  for (int i = 0; i < items; ++i) GameObject::Create("t").AddComponent<Ticker>();
  Application::Step(0.016);  // start steps
  for (auto _ : state) Application::Step(0.016);
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_component"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Application::Reset();
}
BENCHMARK(BM_FrameWithUpdatingComponents)->Arg(Items)->Arg(100000)->Unit(benchmark::kMicrosecond);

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

// Counts its lifecycle hooks, so a benchmark can check that every item ran and was destroyed.
class Counted : public Script {
 public:
  static inline int awoken = 0, started = 0, disabled = 0, destroyed = 0;
  static void ResetCounts() { awoken = started = disabled = destroyed = 0; }
  void Awake() override { ++awoken; }
  void Start() override { ++started; }
  void OnDisable() override { ++disabled; }
  void OnDestroy() override { ++destroyed; }
};

// Fails the benchmark unless every one of `items` objects was woken, started, disabled and
// destroyed, and the scene is empty again.
bool CheckAllRanAndWentAway(benchmark::State& state, int items) {
  if (Counted::awoken != items || Counted::started != items || Counted::disabled != items ||
      Counted::destroyed != items || Scene::objectCount() != 0 || !Scene::roots().empty()) {
    state.SkipWithError(("lifecycle counts wrong: awoken " + std::to_string(Counted::awoken) + ", started " +
                         std::to_string(Counted::started) + ", disabled " + std::to_string(Counted::disabled) +
                         ", destroyed " + std::to_string(Counted::destroyed) + " of " + std::to_string(items) +
                         "; " + std::to_string(Scene::objectCount()) + " objects left")
                            .c_str());
    return false;
  }
  return true;
}

// `items` root objects, each with a counted component, started.
void MakeRoots(int items) {
  for (int i = 0; i < items; ++i) GameObject::Create("r").AddComponent<Counted>();
  Application::Step(0.016);
}

// One root with `items - 1` descendants, ten children per object (breadth first).
GameObject& MakeTree(int items) {
  std::vector<GameObject*> made;
  made.reserve(static_cast<size_t>(items));
  GameObject& root = GameObject::Create("root");
  root.AddComponent<Counted>();
  made.push_back(&root);
  for (int i = 1; i < items; ++i) {
    GameObject& go = GameObject::Create("n");
    go.transform().SetParent(&made[static_cast<size_t>((i - 1) / 10)]->transform(), false);
    go.AddComponent<Counted>();
    made.push_back(&go);
  }
  Application::Step(0.016);
  return root;
}

// Creating `items` roots with a component and their first frame, then destroying them in one frame.
void BM_SetUpRoots(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Counted::ResetCounts();
    MakeRoots(items);
    state.PauseTiming();
    for (GameObject* root : std::vector<GameObject*>(Scene::roots())) Destroy(*root);
    Application::Step(0.016);
    bool ok = CheckAllRanAndWentAway(state, items);
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_SetUpRoots)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Destroying `items` roots (each with a component) in one frame, in the order they were made.
void BM_DestroyRootsInOneFrame(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Counted::ResetCounts();
    MakeRoots(items);
    std::vector<GameObject*> roots = Scene::roots();
    state.ResumeTiming();
    for (GameObject* root : roots) Destroy(*root);
    Application::Step(0.016);
    state.PauseTiming();
    bool ok = CheckAllRanAndWentAway(state, items);
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyRootsInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Building a tree of `items` objects with a component each, and its first frame.
void BM_SetUpTree(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Counted::ResetCounts();
    GameObject& root = MakeTree(items);
    state.PauseTiming();
    Destroy(root);
    Application::Step(0.016);
    bool ok = CheckAllRanAndWentAway(state, items);
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_SetUpTree)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Destroying every object of a tree of `items` in one frame, leaves first (each detaches from
// its parent), then the root.
void BM_DestroyTreeObjectsInOneFrame(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Counted::ResetCounts();
    GameObject& root = MakeTree(items);
    std::vector<GameObject*> all;  // depth first: every parent before its children
    for (Counted* c : root.GetComponentsInChildren<Counted>()) all.push_back(&c->gameObject());
    state.ResumeTiming();
    for (auto it = all.rbegin(); it != all.rend(); ++it) Destroy(**it);
    Application::Step(0.016);
    state.PauseTiming();
    bool ok = CheckAllRanAndWentAway(state, items);
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyTreeObjectsInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Destroying the root of a tree of `items` in one frame (the subtree goes with it).
void BM_DestroyTreeInOneFrame(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Counted::ResetCounts();
    GameObject& root = MakeTree(items);
    state.ResumeTiming();
    Destroy(root);
    Application::Step(0.016);
    state.PauseTiming();
    bool ok = CheckAllRanAndWentAway(state, items);
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyTreeInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
