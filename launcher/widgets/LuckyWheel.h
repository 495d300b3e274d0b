#pragma once
// LuckyWheel: a prize wheel that spins and comes to rest at the angle the game chose, then says
// so. Idle, it turns slowly; a spin speeds up to full speed, turns for at least a minimum time,
// then glides to the end angle, slowing down smoothly, and raises its completion callback.
//
//   wheel->Init(720, 30, 1, 3);               // 720 °/s, idle 30 °/s, 1 s to full speed, 3 s least
//   wheel->SwitchStart(90, [] { Pay(); });    // rests a quarter turn clockwise from zero
//
// It moves in the fixed-rate physics steps, never per frame, so the motion is the same at any
// frame rate. Angles are degrees about the view axis (z), times are seconds; every movement is
// clockwise on screen (a falling angle). The glide starts from the present orientation as an
// angle in (-360, 0] and ends at the end angle in (-1080, -720], so it always covers more than one
// turn and less than three; each step covers 2 × dt of what is left, and the wheel is at rest
// once within 1 degree of the end angle, where it stays (no snap onto it).
//
// The delayed SwitchStopReady that a spin schedules is cancelled only by SwitchStart and
// SwitchStop: after SwitchNone it still fires and the glide follows. A callback is cleared right
// after it returns, so a callback that starts a new spin leaves that spin without a callback.
// `node` is required scene data; a wheel without it throws MissingReferenceError in its steps.

#include <cstdint>
#include <functional>

#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API LuckyWheel : public Engine::Script {
 public:
  enum class State : int32_t { None = 0, Start = 1, StopReady = 2, End = 3, Stop = 4 };

  Engine::Ref<Engine::Transform> node;  // the wheel that turns; scene data

  // Stores the spin settings: full speed and idle speed (degrees per second), seconds from the
  // start of a spin to full speed, least seconds at speed before the glide may begin.
  void Init(int32_t velocity, int32_t noneVelocity, float accelerateTime, float minTime);
  // Starts a spin from standstill that ends at `endAngle` (as EndAngle stores it) and then raises
  // `onFinish` (empty: the spin ends silently). Replaces a running spin, its end angle and its
  // callback; cancels this wheel's pending delayed calls and schedules SwitchStopReady after
  // the least time. Throws std::invalid_argument, changing nothing, for a non-finite angle.
  void SwitchStart(float endAngle, std::function<void()> onFinish);
  // Lets the glide begin once the spin has run longer than the least time. Scheduled by
  // SwitchStart; callable by name.
  void SwitchStopReady();
  // Ends the spin at once: cancels pending delayed calls, sets the wheel to the end angle and
  // raises the callback (then clears it).
  void SwitchStop();
  // Back to the idle turn; nothing else changes (a pending SwitchStopReady still fires).
  void SwitchNone();

  // The end angle, in (-1080, -720].
  float EndAngle() const { return _endAngle; }
  // Stores -720 - (|value| mod 360) (floating-point remainder; the sign is dropped). Throws
  // std::invalid_argument for NaN or an infinity, which would never come to rest, and keeps the
  // stored angle.
  void EndAngle(float value);
  // The wheel's world angle about z, e in [0, 360), as the remainder of -(360 - e) by 360:
  // in (-360, 0] (0 for e = 0, -270 for e = 90).
  float GetCurClockwiseAngle() const;

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // One physics step of the present state.
  void FixedUpdate() override;

 private:
  // Raises the callback, then clears it (so one set inside the callback is dropped as well).
  void Finish();

  int32_t _velocity = 0;               // full spin speed, degrees per second; Init
  int32_t _noneVelocity = 0;           // idle speed in state None, degrees per second; Init
  float _accelerateTime = 0;           // seconds from the spin's start to full speed; Init
  float _minTime = 0;                  // least seconds of a spin before the glide; Init
  std::function<void()> _onFinish;     // raised once when a spin comes to rest; SwitchStart
  State _state = State::None;
  float _tmpAngle = 0;                 // angle during the glide, degrees
  float _time = 0;                     // seconds since the spin started, summed over physics steps
  float _factor = 0;                   // acceleration factor, 0 to 1
  float _endAngle = 0;                 // where the spin ends, as EndAngle stores it
};

}  // namespace Orvane
