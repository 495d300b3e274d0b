#pragma once
// Tween: an animation of a value from a getter to a setter over a duration, with an ease (or a
// curve as its ease), advanced in the frame's tween phase. A Tween value is a handle: an id into
// the tween store, safe to keep and to call after its tween has ended (it then does nothing).
//
//   Tween t = Tween::LocalMoveY(reel.transform(), -d, 0.5f).SetRelative().SetEase(startCurve);
//   Tween f = Tween::To<Vector3>(Ref<Object>(this), [this] { return transform().position(); },
//                                [this](Vector3 p) { transform().position(p); }, target, 1.0f)
//                 .SetEase(Ease::InOutCirc).OnComplete([] { ... });
//   f.Kill();          // stops where it is, no completion
//   f.Complete();      // jumps to the end, runs the completion
//
// Timing. A tween counts game time (Time) from the frame time at which it was made. It first
// advances at the first tween phase that begins after it was made: made in a frame's Update (or
// anywhere before that frame's tween phase), it advances in that same frame's phase with 0 s
// elapsed; made between frames, in the next frame's phase with that frame's delta; made inside a
// tween phase (a completion, a setter), in the next frame's phase. Tweens advance in the order
// they were made. Once the elapsed time reaches the duration the tween writes its end value, ends
// and runs its completion, in that phase; a duration <= 0 therefore completes at the first advance.
//
// Values. Absolute (default): the start value is read when the tween first advances (or when it is
// completed before that); each advance writes start·(1−p) + end·p, p the eased progress, so the end
// is written exactly. Relative: the end value is a change; each advance adds the part of it due
// since the last advance, and never reads a start, so several relative tweens on one value add up.
// With a named ease p runs from 0 to 1; with a curve p is curve(fraction × time of its last key),
// so a curve whose last value is not 1 ends short of (or beyond) the end.
//
// Targets. Every tween holds a Ref to its target object; once the target is destroyed the tween
// ends silently (no write, no completion). Shortcuts target the transform they move.
//
// Failures. A getter, setter or completion that throws during the tween phase ends its tween; the
// error goes to the log and the other tweens carry on.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Ease.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"

namespace Engine {

class Transform;
class RectTransform;

template <class T>
concept TweenValue = std::is_same_v<T, float> || std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3>;

class ORVANE_API Tween {
 public:
  static constexpr Ease DefaultEase = Ease::OutQuad;

  Tween() = default;  // no tween: every call on it does nothing

  // ---- makers (the tween starts at once, see Timing)
  template <TweenValue T>
  static Tween To(Ref<Object> target, std::type_identity_t<std::function<T()>> getter,
                  std::type_identity_t<std::function<void(T)>> setter, T endValue, float duration);
  // World position, local position (whole or one axis), local scale.
  static Tween Move(Transform& transform, Vector3 endValue, float duration);
  static Tween LocalMove(Transform& transform, Vector3 endValue, float duration);
  static Tween LocalMoveX(Transform& transform, float endValue, float duration);
  static Tween LocalMoveY(Transform& transform, float endValue, float duration);
  static Tween LocalMoveZ(Transform& transform, float endValue, float duration);
  static Tween Scale(Transform& transform, Vector3 endValue, float duration);
  static Tween Scale(Transform& transform, float endValue, float duration);  // all three axes
  // A UI rectangle's anchoredPosition and its size (sizeDelta).
  static Tween AnchorPos(RectTransform& transform, Vector2 endValue, float duration);
  static Tween SizeDelta(RectTransform& transform, Vector2 endValue, float duration);

  // ---- settings, chained; ignored once the tween has ended
  Tween& SetEase(Ease ease);                   // = DefaultEase
  Tween& SetEase(const AnimationCurve& curve); // a copy of the curve becomes the ease
  // Relative mode (see Values); only before the first advance, later it is ignored.
  Tween& SetRelative(bool relative = true);
  Tween& OnComplete(std::function<void()> callback);  // replaces any earlier one; may be empty

  // ---- control
  // Ends the tween. With `complete`, as Complete(); without, the value stays where it is and the
  // completion does not run.
  void Kill(bool complete = false);
  // Writes the end value, ends the tween, then runs its completion (once). An exception from the
  // completion reaches the caller; the tween has ended by then.
  void Complete();
  // True until the tween ends (completes, is killed, or its target is gone).
  bool IsActive() const;
  // True once the tween has advanced for the first time, until it ends.
  bool IsPlaying() const;

  uint64_t id() const { return id_; }  // 0 for no tween
  explicit operator bool() const { return id_ != 0; }
  friend bool operator==(Tween, Tween) = default;

  // ---- the store
  // Advances every tween made before this call began (the frame's tween phase calls it).
  static void Update();
  // Ends every tween without completion (tests, shutdown).
  static void KillAll();
  // Tweens that have not ended yet (a tween whose target is gone counts as ended).
  static size_t activeCount();

 private:
  explicit Tween(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

extern template Tween Tween::To<float>(Ref<Object>, std::function<float()>, std::function<void(float)>, float, float);
extern template Tween Tween::To<Vector2>(Ref<Object>, std::function<Vector2()>, std::function<void(Vector2)>, Vector2,
                                         float);
extern template Tween Tween::To<Vector3>(Ref<Object>, std::function<Vector3()>, std::function<void(Vector3)>, Vector3,
                                         float);

}  // namespace Engine
