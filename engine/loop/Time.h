#pragma once
// Time as the frame code reads it. Kept in whole nanoseconds inside, so a test that steps the
// manual clock by 0.02 s 150 times gets exactly 150 physics steps and exactly 3 s.
// Written by the frame loop; read by everyone.

#include <cstdint>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API Time {
 public:
  static float deltaTime();              // seconds of this frame (fixedDeltaTime inside FixedUpdate)
  static float unscaledDeltaTime();      // seconds of this frame, never the fixed step
  static float time();                   // seconds since the first frame, at the start of this frame
  static double timeAsDouble();
  static float fixedDeltaTime();         // = 0.02, seconds per physics step
  static void fixedDeltaTime(float seconds);
  static float fixedTime();              // seconds of physics steps run so far
  static float maximumDeltaTime();       // = 1/3: longer frames are cut to this for time and physics
  static void maximumDeltaTime(float seconds);
  static int64_t frameCount();           // frames begun so far; 1 during the first frame
  static bool inFixedTimeStep();         // true while FixedUpdate runs
  static double realtimeSinceStartup();  // wall-clock seconds since the process start

  // Manual clock: advances by `seconds` and runs one frame (same as Application::Step).
  static void Step(double seconds);

  // ---- written by the frame loop
  static int64_t timeNs();
  static int64_t deltaNs();
  static int64_t fixedDeltaNs();
  static void AdvanceFrame(int64_t deltaNs);
  static void BeginFixedStep();
  static void EndFixedStep();
  static void Reset();
};

}  // namespace Engine
