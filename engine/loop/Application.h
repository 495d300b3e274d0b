#pragma once
// The frame loop. One call of Application::Frame() runs one frame in this order:
//
//   1. advance time (real clock, or the manual clock in tests); the input fed since the last
//      frame becomes this frame's (Input::BeginFrame)
//   2. fixed steps: FixedUpdate per fixedDeltaTime of accumulated time
//   3. poll transfers (the web-request layer installs this phase)
//   4. start steps of components that have not started
//   5. Update
//   6. resume routines whose wait is over; then, while the frame's budget lasts, late
//      completions (local reads those routines started) are delivered and the routines awaiting
//      them resume, round after round
//   7. delayed calls that are due
//   8. tween updates (the animation layer installs this phase)
//   9. GUI, then render: OnGUI (the UI layer installs its passes, which record the immediate-mode
//      GUI's draw list; without them OnGUI is called once), then the render phase (installed by
//      the UI layer), which draws the scene and that list
//  10. end-of-frame destruction
//
// Destruction is last so that everything run in a frame sees the objects it was given, even
// those destroyed earlier in the same frame.
//
// Tests use the manual clock: Application::UseManualClock(); Application::Step(0.02);

#include <chrono>
#include <cstdint>
#include <functional>

#include "engine/platform/Export.h"

namespace Engine {

enum class FramePhase { PollTransfers, Tweens, GUI, Render };

class ORVANE_API Application {
 public:
  // Runs one frame. Time advances by the real clock's elapsed time, or by the manual clock's.
  static void Frame();
  // Manual clock: advance it by `seconds` and run one frame.
  static void Step(double seconds);
  // Runs `frames` frames of `seconds` each on the manual clock.
  static void StepFrames(int frames, double seconds);

  static void UseManualClock();  // time then moves only through Step
  static void UseRealClock();    // default
  static bool ManualClock();

  // Installs the handler of a phase the loop does not own (one per phase; empty clears it).
  static void SetPhaseHandler(FramePhase phase, std::function<void()> handler);
  // Installs the handler that delivers completions which became due after the transfer poll
  // (local reads sent during the resume pass) and returns how many it delivered; the web-request
  // layer installs it. Empty clears it.
  static void SetLateCompletionHandler(std::function<int()> handler);

  // A routine awaiting something already done continues at once while the frame has spent
  // less than this many seconds (measured by the budget clock). Default 0.008.
  static void SetFrameBudget(double seconds);
  static double FrameBudget();
  // The budget clock: seconds on a monotonic clock. Tests replace it; empty restores steady_clock.
  static void SetBudgetClock(std::function<double()> clock);
  static bool WithinFrameBudget();

  // The player's request to stop the loop (a module may ask for it); the loop owner reads it.
  static void Quit(int exitCode = 0);
  static bool QuitRequested();
  static int ExitCode();

  // Clears every scene object, routine, delayed call, the clock, the input and the quit request.
  // Tests call it between cases; the player never does.
  static void Reset();
};

}  // namespace Engine
