#pragma once
// FlyTool: moves the scene object it is attached to along a straight line, from a start point to a
// target point, over a given time with an eased speed, then calls the caller's completion.
//
//   tool->FlyPos(from, to, 0.5f, [] { ... });   // world space; `oncomplate` may be empty
//   tool->CancelFly();                          // stops where it is, no completion
//   tool->CompleteFly();                        // snaps to the target, runs the completion now
//
// Every fly operation places the object at the start at once and starts a tween of its position
// (world, or local for FlyLocalPos) to the end point; at arrival the object is set to the
// completion point and `oncomplate` runs once. The tool holds only the flight it started last:
// an earlier flight that is still under way keeps running, writes the position on every update
// alongside the newer one and completes by itself, with its own callback. Cancelling, completing
// early and disabling the component act on the held flight only.
//
// Timing. A flight first advances in the frame's tween phase (see engine/anim/Tween.h); a time of
// 0 or less completes at that first advance, with one snap and one callback. A time that is not a
// finite number is refused with std::invalid_argument, before anything moves.
//
// Targets. Updates and the completion's snap write the position only while the object's
// transform exists. FlyTF snaps to where its target is at completion; when the target is gone by
// then, to the target's last known position (read at the start and at every update).
//
// Main thread only.

#include <functional>
#include <memory>

#include "engine/anim/Ease.h"
#include "engine/anim/Tween.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API FlyTool : public Engine::Script {
 public:
  Engine::Ease ease = Engine::Ease::InOutCirc;  // speed curve of every flight of this tool; scene data

  // World space, from `startPos` to `tarPos` over `time` seconds.
  void FlyPos(Engine::Vector3 startPos, Engine::Vector3 tarPos, float time, std::function<void()> oncomplate);
  // The same in the parent's space (local positions).
  void FlyLocalPos(Engine::Vector3 startPos, Engine::Vector3 tarPos, float time, std::function<void()> oncomplate);
  // World space, from where `start` is towards where `tar` is when the flight starts; the
  // completion snaps to where `tar` is when the flight completes. Throws std::invalid_argument
  // when `start` or `tar` is absent; no flight is started then.
  void FlyTF(Engine::Ref<Engine::Transform> start, Engine::Ref<Engine::Transform> tar, float time,
             std::function<void()> oncomplate);
  // World space, from where `start` is to a point 0 to 3.7 units right of and 0 to 4.8 units
  // above `tar` (drawn when the flight starts, x first; depth that of `tar`). Throws
  // std::invalid_argument when `start` or `tar` is absent.
  void FlyTFRandom(Engine::Ref<Engine::Transform> start, Engine::Ref<Engine::Transform> tar, float time,
                   std::function<void()> oncomplate);

  // Stops the held flight where it is, without completion, and lets go of it.
  void CancelFly();
  // Runs the held flight's completion now if it is still under way (snap, then `oncomplate`
  // once), stops it and lets go of it. A flight that has already arrived is not completed again.
  // A new flight that `oncomplate` starts on this tool is kept.
  void CompleteFly();

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // Cancels the held flight (deactivation and destruction included).
  void OnDisable() override;

 private:
  struct Flight;

  void Fly(Engine::Vector3 endPos, float time, Flight made);
  static void CheckTime(float time);

  Engine::Tween tween;             // the flight started last; kept after it arrives by itself
  std::shared_ptr<Flight> flight;  // that flight's completion, run by CompleteFly
};

}  // namespace Orvane
