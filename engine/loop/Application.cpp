#include "engine/loop/Application.h"

#include <array>

#include "engine/core/Scene.h"
#include "engine/loop/Scheduler.h"
#include "engine/loop/Time.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct LoopState {
  bool manual = false;
  int64_t pendingManualNs = 0;
  bool haveLastReal = false;
  std::chrono::steady_clock::time_point lastReal;
  int64_t fixedAccumulatorNs = 0;
  std::array<std::function<void()>, 4> phases;
  std::function<int()> lateCompletions;
  double budget = 0.008;
  std::function<double()> budgetClock;
  double windowStart = 0;
  bool windowOpen = false;
  bool inFrame = false;
  bool quit = false;
  int exitCode = 0;
};

LoopState& L() {
  static LoopState state;
  return state;
}

double BudgetNow() { return L().budgetClock ? L().budgetClock() : SteadySeconds(); }

void RunPhase(FramePhase phase) {
  auto& handler = L().phases[static_cast<size_t>(phase)];
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    Log::Exception(e, "frame phase");
  }
}

int RunLateCompletions() {
  try {
    return L().lateCompletions();
  } catch (const std::exception& e) {
    Log::Exception(e, "late completions");
    return 0;
  }
}

const bool frameSourceInstalled = [] {
  Log::SetFrameSource([] { return Time::frameCount(); });
  return true;
}();

}  // namespace

void Application::Frame() {
  (void)frameSourceInstalled;
  LoopState& s = L();
  // 1. advance time
  int64_t deltaNs = 0;
  if (s.manual) {
    deltaNs = s.pendingManualNs;
    s.pendingManualNs = 0;
  } else {
    auto now = std::chrono::steady_clock::now();
    if (s.haveLastReal) deltaNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - s.lastReal).count();
    s.lastReal = now;
    s.haveLastReal = true;
  }
  Time::AdvanceFrame(deltaNs);
  Input::BeginFrame();  // what was fed since the last frame is this frame's pointer
  s.inFrame = true;
  s.windowStart = BudgetNow();
  s.windowOpen = true;

  // 2. fixed steps
  s.fixedAccumulatorNs += Time::deltaNs();
  while (s.fixedAccumulatorNs >= Time::fixedDeltaNs()) {
    s.fixedAccumulatorNs -= Time::fixedDeltaNs();
    Time::BeginFixedStep();
    Scene::CallFixedUpdate();
    Time::EndFixedStep();
  }
  // 3. poll transfers
  RunPhase(FramePhase::PollTransfers);
  // 4. start steps
  Scene::RunStartSteps();
  // 5. Update
  Scene::CallUpdate();
  // 6. routines whose wait is over
  // Further rounds while the budget lasts: a routine that reads local files one after another
  // gets each result within the frame (yet never inside the call that sent the read), and one
  // whose operation another routine completed later in the pass goes on in this frame too.
  bool again = RoutineScheduler::ResumeReady();
  while (WithinFrameBudget()) {
    const bool late = s.lateCompletions && RunLateCompletions() > 0;
    if (!again && !late) break;
    again = RoutineScheduler::ResumeCompletedOperations();
  }
  // 7. delayed calls that are due
  RoutineScheduler::RunDueDelayedCalls();
  // 8. tweens
  RunPhase(FramePhase::Tweens);
  // 9. GUI, then render: OnGUI records the immediate-mode GUI's draw list, which the render draws
  // last. Without the GUI layer's passes, OnGUI is called once.
  if (s.phases[static_cast<size_t>(FramePhase::GUI)]) RunPhase(FramePhase::GUI);
  else Scene::CallOnGUI();
  RunPhase(FramePhase::Render);
  // 10. end-of-frame destruction
  Scene::EndOfFrame();
  s.inFrame = false;
  s.windowOpen = false;
}

void Application::Step(double seconds) {
  L().manual = true;
  L().pendingManualNs += static_cast<int64_t>(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5));
  Frame();
}

void Application::StepFrames(int frames, double seconds) {
  for (int i = 0; i < frames; ++i) Step(seconds);
}

void Application::UseManualClock() { L().manual = true; }
void Application::UseRealClock() {
  L().manual = false;
  L().haveLastReal = false;
}
bool Application::ManualClock() { return L().manual; }

void Application::SetPhaseHandler(FramePhase phase, std::function<void()> handler) {
  L().phases[static_cast<size_t>(phase)] = std::move(handler);
}

void Application::SetLateCompletionHandler(std::function<int()> handler) {
  L().lateCompletions = std::move(handler);
}

void Application::SetFrameBudget(double seconds) { L().budget = seconds; }
double Application::FrameBudget() { return L().budget; }
void Application::SetBudgetClock(std::function<double()> clock) { L().budgetClock = std::move(clock); }

bool Application::WithinFrameBudget() {
  LoopState& s = L();
  // Between frames (set-up code, tests) a window opens at the first question.
  if (!s.windowOpen) {
    s.windowStart = BudgetNow();
    s.windowOpen = true;
  }
  return BudgetNow() - s.windowStart < s.budget;
}

void Application::Quit(int exitCode) {
  L().quit = true;
  L().exitCode = exitCode;
}
bool Application::QuitRequested() { return L().quit; }
int Application::ExitCode() { return L().exitCode; }

void Application::Reset() {
  Scene::Clear();
  RoutineScheduler::Clear();
  Time::Reset();
  Input::Reset();
  LoopState& s = L();
  auto phases = s.phases;  // installed phases belong to their layers and stay
  auto lateCompletions = s.lateCompletions;
  s = LoopState{};
  s.phases = phases;
  s.lateCompletions = lateCompletions;
}

}  // namespace Engine
