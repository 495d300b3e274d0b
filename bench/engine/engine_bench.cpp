// Cost of one frame with many components, routines or delayed calls, and of setting them up and
// tearing them down, at 1,000, 10,000 and 100,000 items. Every benchmark checks that each item
// ran (or, for delayed calls never due, stayed pending) and that nothing is left afterwards; a
// wrong count fails it.
// Goals: at most 100 ns per item per frame; updating components at most 20 ns per component at
// 100,000 (per_component); destroying stays linear, at most 0.5 us per object at 100,000.
// The scale curves: per_component of BM_FrameWithUpdatingComponents and per_root of BM_SetUpRoots
// at 1,000, 10,000 and 100,000 (the per-item cost should stay flat as the count grows).
//   build/release/bin/engine_bench
//   taskset -c 0,1 build/release/bin/engine_bench --benchmark_filter='UpdatingComponents|SetUpRoots'

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/Scheduler.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"

using namespace Engine;

namespace {

class Ticker : public Script {
 public:
  int ticks = 0;
  void Update() override { ++ticks; }
};

class Waiter : public Script {
 public:
  static inline int calls = 0;
  void Noop() { ++calls; }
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

// A failed check's text, reported by Report once timing runs (a benchmark skipped with an error
// may not resume its timing).
std::string& PendingError() {
  static std::string text;
  return text;
}
bool Check(benchmark::State&, bool ok, const std::string& what) {
  if (!ok && PendingError().empty()) PendingError() = what;
  return ok;
}
// Fails the benchmark with the pending error, if any; true when there was none.
bool Report(benchmark::State& state) {
  static std::string reported;
  if (PendingError().empty()) return true;
  reported = std::exchange(PendingError(), {});
  state.SkipWithError(reported.c_str());
  return false;
}

// One object per component; the argument is the number of components.
void BM_FrameWithUpdatingComponents(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  std::vector<Ticker*> tickers;
  for (int i = 0; i < items; ++i) tickers.push_back(GameObject::Create("t").AddComponent<Ticker>());
  Application::Step(0.016);  // start steps
  for (auto _ : state) Application::Step(0.016);
  const auto expected = static_cast<int>(state.iterations()) + 1;
  int wrong = 0;
  for (Ticker* t : tickers) wrong += t->ticks != expected;
  Check(state, wrong == 0, std::to_string(wrong) + " components did not update once a frame");
  Report(state);
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_component"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Application::Reset();
}
BENCHMARK(BM_FrameWithUpdatingComponents)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

void BM_FrameWithRoutinesWaitingAFrame(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  int resumes = 0;
  auto* host = GameObject::Create("host").AddComponent<Waiter>();
  for (int i = 0; i < items; ++i) host->StartCoroutine(WaitForever(resumes));
  for (auto _ : state) Application::Step(0.016);
  Check(state, resumes == static_cast<int>(state.iterations()) * items,
        std::to_string(resumes) + " resumes for " + std::to_string(state.iterations() * items) + " routine frames");
  Report(state);
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_FrameWithRoutinesWaitingAFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

void BM_FrameWithPendingDelayedCalls(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  Waiter::calls = 0;
  auto* host = GameObject::Create("host").AddComponent<Waiter>();
  for (int i = 0; i < items; ++i) host->Invoke("Noop", 1e9f);  // pending, never due
  for (auto _ : state) Application::Step(0.016);
  Check(state, Waiter::calls == 0 && host->IsInvoking("Noop"), "a delayed call fired early or went away");
  Report(state);
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_FrameWithPendingDelayedCalls)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

// Starting `items` routines on one component and their first frame, then destroying the
// component's object, which destroys every routine frame (counted by their locals).
struct FrameLocal {
  static inline int alive = 0;
  FrameLocal() { ++alive; }
  ~FrameLocal() { --alive; }
};
Routine WaitWithALocal(int& resumes) {
  FrameLocal local;
  for (;;) {
    co_await NextFrame{};
    ++resumes;
  }
}

void BM_SetUpRoutines(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int resumes = 0;
    auto* host = GameObject::Create("host").AddComponent<Waiter>();
    for (int i = 0; i < items; ++i) host->StartCoroutine(WaitWithALocal(resumes));
    Application::Step(0.016);
    state.PauseTiming();
    const bool ran = resumes == items && FrameLocal::alive == items;
    Destroy(host->gameObject());
    Application::Step(0.016);
    const bool ok = Check(state, ran && FrameLocal::alive == 0, "routines did not all run once and go away");
    state.ResumeTiming();
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_SetUpRoutines)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_TearDownRoutines(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    int resumes = 0;
    auto* host = GameObject::Create("host").AddComponent<Waiter>();
    for (int i = 0; i < items; ++i) host->StartCoroutine(WaitWithALocal(resumes));
    Application::Step(0.016);
    state.ResumeTiming();
    Destroy(host->gameObject());
    Application::Step(0.016);
    state.PauseTiming();
    // The tear-down frame resumes them once more before the end-of-frame destruction.
    const bool ok = Check(state, resumes == 2 * items && FrameLocal::alive == 0, "routine frames left behind");
    state.ResumeTiming();
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_TearDownRoutines)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Queuing `items` delayed calls and a frame, then cancelling them all and a frame.
void BM_SetUpAndCancelDelayedCalls(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  auto* host = GameObject::Create("host").AddComponent<Waiter>();
  Waiter::calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < items; ++i) host->Invoke("Noop", 1e9f);
    Application::Step(0.016);
    host->CancelInvoke();
    Application::Step(0.016);
    Check(state, Waiter::calls == 0 && !host->IsInvoking(), "delayed calls fired or stayed");
    if (!Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_SetUpAndCancelDelayedCalls)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Destroying `items` objects in one frame whose scripts each wait on a delayed call, and the next
// frame.
void BM_DestroyScriptsWithDelayedCalls(benchmark::State& state) {
  Fresh();
  const auto items = static_cast<int>(state.range(0));
  Waiter::calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Waiter*> waiters;
    waiters.reserve(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
      auto* w = GameObject::Create("w").AddComponent<Waiter>();
      w->Invoke("Noop", 1e9f);
      waiters.push_back(w);
    }
    Application::Step(0.016);
    state.ResumeTiming();
    for (Waiter* w : waiters) Destroy(w->gameObject());
    Application::Step(0.016);
    Application::Step(0.016);  // the next frame drops the calls of the scripts gone
    state.PauseTiming();
    const bool ok = Check(state, Waiter::calls == 0 && RoutineScheduler::storedDelayedCalls() == 0 &&
                                     Scene::objectCount() == 0,
                          "delayed calls fired or stayed, or objects left");
    state.ResumeTiming();
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyScriptsWithDelayedCalls)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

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
    Check(state, false, ("lifecycle counts wrong: awoken " + std::to_string(Counted::awoken) + ", started " +
                         std::to_string(Counted::started) + ", disabled " + std::to_string(Counted::disabled) +
                         ", destroyed " + std::to_string(Counted::destroyed) + " of " + std::to_string(items) +
                         "; " + std::to_string(Scene::objectCount()) + " objects left")
                            );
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
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_root"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    if (!ok && !Report(state)) break;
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
    if (!ok && !Report(state)) break;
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
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyTreeObjectsInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Destroying every child of one parent in one frame, first child first, as clearing a long list
// does; the parent stays.
void BM_DestroyChildrenOfOneParentInOneFrame(benchmark::State& state) {
  Fresh();
  const int items = static_cast<int>(state.range(0));
  GameObject& parent = GameObject::Create("list");
  for (auto _ : state) {
    state.PauseTiming();
    Counted::ResetCounts();
    std::vector<GameObject*> children;
    children.reserve(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
      GameObject& go = GameObject::Create("item");
      go.transform().SetParent(&parent.transform(), false);
      go.AddComponent<Counted>();
      children.push_back(&go);
    }
    Application::Step(0.016);
    state.ResumeTiming();
    for (GameObject* child : children) Destroy(*child);
    Application::Step(0.016);
    state.PauseTiming();
    bool ok = Counted::destroyed == items && parent.transform().childCount() == 0 && Scene::objectCount() == 1;
    Check(state, ok, "children left or hooks missing: destroyed " + std::to_string(Counted::destroyed) + " of " +
                         std::to_string(items) + ", " + std::to_string(parent.transform().childCount()) + " children left");
    state.ResumeTiming();
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyChildrenOfOneParentInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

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
    if (!ok && !Report(state)) break;
  }
  state.SetItemsProcessed(state.iterations() * items);
  Application::Reset();
}
BENCHMARK(BM_DestroyTreeInOneFrame)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
