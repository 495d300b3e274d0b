// Hit testing 10,000 raycast targets: the cost of one pointer event's hit test, and of frames that
// carry a press and a release. Goal: at most 200 µs per pointer event, in a still scene and with
// one image moving between events; stated for a moving panel; the first event after building the
// scene is reported as it is.
//   build/release/bin/ui_eventsystem_bench --benchmark_filter=Raycast
//
// The scene: a root canvas over a 1000 × 1000 screen, 100 panels of 100 images each (a 10 × 10
// grid of 10 × 10 px images per panel), every image a raycast target. A miss tests all of them
// (the worst case); the bottom-most image is the last tested before a miss would be.
//   BM_RaycastMiss, BM_RaycastBottomMost   a still scene
//   BM_RaycastOneImageMoves                 one image moves between every two events
//   BM_RaycastOnePanelMoves                 one panel (100 images) moves between events
//   BM_RaycastFirstAfterBuild               the first event after the scene is built
//   BM_RaycastAfterRestructure              one image deactivated or activated between events
//   BM_RaycastAfterMakeAndDestroy           in one panel, one image made and one destroyed between
//                                           events
//   BM_RaycastAfterPanelActivation          one panel (100 images) deactivated or activated
//   BM_RaycastBesideRootsComingAndGoing     beside 10,000 plain roots, one made and one destroyed
//                                           between events
// BM_ToScreenRectEach is the plain way for comparison: Canvas::ToScreenRect per target, top-most
// first; it checks that it finds what EventSystem::Raycast finds, and the moving cases check the
// same before and after their runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"

using namespace Engine;

namespace {

constexpr int Panels = 100;
constexpr int PerPanel = 100;

RectTransform& Ui(const char* name, Transform* parent) {
  auto& object = GameObject::Create(name, GameObject::Kind::UI);
  if (parent) object.transform().SetParent(parent, false);
  return static_cast<RectTransform&>(object.transform());
}

void Place(RectTransform& rt, Vector2 position, Vector2 size) {
  rt.anchorMin({0, 0});
  rt.anchorMax({0, 0});
  rt.pivot({0, 0});
  rt.anchoredPosition(position);
  rt.sizeDelta(size);
}

struct World {
  EventSystem* events = nullptr;
  Canvas* canvas = nullptr;
  std::vector<Image*> images;  // in drawing order
};

World Build() {
  Log::SetStderr(false);
  Application::Reset();
  Application::UseManualClock();
  Screen::SetResolution(1000, 1000);
  World w;
  w.events = GameObject::Create("events").AddComponent<EventSystem>();
  RectTransform& canvas = Ui("canvas", nullptr);
  w.canvas = canvas.gameObject().AddComponent<Canvas>();
  for (int p = 0; p < Panels; ++p) {
    RectTransform& panel = Ui("panel", &canvas);
    Place(panel, {static_cast<float>(p % 10) * 100, static_cast<float>(p / 10) * 100}, {100, 100});
    for (int i = 0; i < PerPanel; ++i) {
      RectTransform& rt = Ui("item", &panel);
      Place(rt, {static_cast<float>(i % 10) * 10, static_cast<float>(i / 10) * 10}, {10, 10});
      w.images.push_back(rt.gameObject().AddComponent<Image>());
    }
  }
  Application::Step(0.016);  // the canvas takes the screen's size
  return w;
}

// The plain way: Canvas::ToScreenRect of each active image, top-most first.
GameObject* PlainRaycast(const World& w, Vector2 point) {
  for (auto it = w.images.rbegin(); it != w.images.rend(); ++it) {
    auto& rt = static_cast<RectTransform&>((*it)->transform());
    if (!(*it)->gameObject().activeInHierarchy()) continue;
    if (w.canvas->ToScreenRect(rt, rt.rect()).Contains(point)) return &(*it)->gameObject();
  }
  return nullptr;
}

bool Agrees(const World& w, Vector2 point) { return w.events->Raycast(point) == PlainRaycast(w, point); }

// The images again in drawing order, after images were made and destroyed.
void Relist(World& w) {
  w.images.clear();
  for (Transform* panel : w.canvas->transform().children())
    for (Transform* item : panel->children()) w.images.push_back(item->gameObject().GetComponent<Image>());
}

void BM_RaycastMiss(benchmark::State& state) {
  World w = Build();
  // Shrink the top-right panel's last image so that one point is over nothing.
  auto& last = static_cast<RectTransform&>(w.images.back()->transform());
  last.sizeDelta({5, 5});
  const Vector2 point{998, 998};
  if (w.events->Raycast(point) != nullptr) state.SkipWithError("the miss point hits");
  for (auto _ : state) benchmark::DoNotOptimize(w.events->Raycast(point));
  state.counters["targets"] = static_cast<double>(w.images.size());
  Application::Reset();
}

void BM_RaycastBottomMost(benchmark::State& state) {
  World w = Build();
  const Vector2 point{5, 5};
  if (w.events->Raycast(point) != &w.images.front()->gameObject()) state.SkipWithError("wrong hit");
  for (auto _ : state) benchmark::DoNotOptimize(w.events->Raycast(point));
  Application::Reset();
}

// Moves `rt` between two places one pixel apart, one step per event, each followed by a hit test
// at `point`, which both places cover.
void MovingBench(benchmark::State& state, World& w, RectTransform& rt, Vector2 point) {
  const Vector2 a = rt.anchoredPosition(), b = a + Vector2{1, 0};
  rt.anchoredPosition(b);
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree after a move");
  bool there = false;
  for (auto _ : state) {
    rt.anchoredPosition(there ? b : a);
    there = !there;
    benchmark::DoNotOptimize(w.events->Raycast(point));
  }
  // Elsewhere too: the images around the moved ones, and the moved place's far edge.
  for (Vector2 p : {point, point + Vector2{9.5f, 0}, point + Vector2{-10, 0}, Vector2{998, 998}})
    if (!Agrees(w, p)) state.SkipWithError("the two hit tests disagree after the moves");
  Application::Reset();
}

void BM_RaycastOneImageMoves(benchmark::State& state) {
  World w = Build();
  // Panel 55 (at 500, 500), its image 55 (at 50, 50 in it).
  Image* image = w.images[55 * PerPanel + 55];
  MovingBench(state, w, static_cast<RectTransform&>(image->transform()), {555.5f, 555.5f});
}

void BM_RaycastOnePanelMoves(benchmark::State& state) {
  World w = Build();
  auto& panel = static_cast<RectTransform&>(*w.images[55 * PerPanel]->transform().parent());
  MovingBench(state, w, panel, {555.5f, 555.5f});
}

// Each iteration builds the scene anew, untimed, then times its first hit test.
void BM_RaycastFirstAfterBuild(benchmark::State& state) {
  const Vector2 point{555.5f, 555.5f};
  for (auto _ : state) {
    state.PauseTiming();
    World w = Build();
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.events->Raycast(point));
    state.PauseTiming();
    if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree");
    state.ResumeTiming();
  }
  Application::Reset();
}

void BM_RaycastAfterRestructure(benchmark::State& state) {
  World w = Build();
  GameObject& image = w.images[55 * PerPanel + 55]->gameObject();
  const Vector2 point{555.5f, 555.5f};
  image.SetActive(false);
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree after a deactivation");
  for (auto _ : state) {
    image.SetActive(!image.activeSelf());
    benchmark::DoNotOptimize(w.events->Raycast(point));
  }
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree after the changes");
  Application::Reset();
}

void BM_RaycastAfterMakeAndDestroy(benchmark::State& state) {
  World w = Build();
  Transform& panel = *w.images[55 * PerPanel]->transform().parent();
  const Vector2 point{555.5f, 555.5f};
  for (auto _ : state) {
    // The panel's first image goes; a new one takes its place, last in the panel.
    auto& first = static_cast<RectTransform&>(*panel.GetChild(0));
    const Vector2 at = first.anchoredPosition();
    DestroyImmediate(first.gameObject());
    RectTransform& rt = Ui("item", &panel);
    Place(rt, at, {10, 10});
    rt.gameObject().AddComponent<Image>();
    benchmark::DoNotOptimize(w.events->Raycast(point));
  }
  Relist(w);
  for (Vector2 p : {point, Vector2{505, 505}, Vector2{595, 595}, Vector2{998, 998}})
    if (!Agrees(w, p)) state.SkipWithError("the two hit tests disagree after the changes");
  Application::Reset();
}

void BM_RaycastAfterPanelActivation(benchmark::State& state) {
  World w = Build();
  GameObject& panel = w.images[55 * PerPanel]->transform().parent()->gameObject();
  const Vector2 point{555.5f, 555.5f};
  for (auto _ : state) {
    panel.SetActive(!panel.activeSelf());
    benchmark::DoNotOptimize(w.events->Raycast(point));
  }
  for (Vector2 p : {point, Vector2{645, 555}, Vector2{998, 998}})
    if (!Agrees(w, p)) state.SkipWithError("the two hit tests disagree after the changes");
  Application::Reset();
}

void BM_RaycastBesideRootsComingAndGoing(benchmark::State& state) {
  World w = Build();
  std::vector<GameObject*> plain;
  for (int i = 0; i < 10000; ++i) plain.push_back(&GameObject::Create("plain"));
  const Vector2 point{555.5f, 555.5f};
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree");
  size_t oldest = 0;
  for (auto _ : state) {
    DestroyImmediate(*plain[oldest]);
    plain[oldest] = &GameObject::Create("plain");
    oldest = (oldest + 1) % plain.size();
    benchmark::DoNotOptimize(w.events->Raycast(point));
  }
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree after the changes");
  Application::Reset();
}

void BM_ToScreenRectEach(benchmark::State& state) {
  World w = Build();
  const Vector2 point{5, 5};
  if (!Agrees(w, point)) state.SkipWithError("the two hit tests disagree");
  for (auto _ : state) benchmark::DoNotOptimize(PlainRaycast(w, point));
  Application::Reset();
}

// Two frames, a press and a release on the bottom-most image: two pointer events with their
// hit tests, plus what the frames cost anyway (10,000 images' updates).
void BM_PressReleaseFrames(benchmark::State& state) {
  World w = Build();
  Input::SetPointer({5, 5});
  for (auto _ : state) {
    Input::SetButton(0, true);
    Application::Step(0.016);
    Input::SetButton(0, false);
    Application::Step(0.016);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  Application::Reset();
}

void BM_QuietFrames(benchmark::State& state) {
  World w = Build();
  for (auto _ : state) {
    Application::Step(0.016);
    Application::Step(0.016);
  }
  Application::Reset();
}

}  // namespace

BENCHMARK(BM_RaycastMiss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastBottomMost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastOneImageMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastOnePanelMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastFirstAfterBuild)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_RaycastAfterRestructure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastAfterMakeAndDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastAfterPanelActivation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaycastBesideRootsComingAndGoing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToScreenRectEach)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressReleaseFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuietFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
