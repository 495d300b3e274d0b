#pragma once
// SoundWaveEffect: bars that move like a sound level meter. Its bars are the children of its
// object, each a UI rectangle; every 0.2 seconds each bar grows or shrinks, in a 0.2 s tween, to
// width 21 and a new random whole height from 23 to 89.
//
//   object.AddComponent<Orvane::SoundWaveEffect>()->PlayEffect();   // later: StopEffect()
//
// Each PlayEffect adds one more repeating schedule; StopEffect cancels them all. Tweens already
// running on a bar are left to finish, so after StopEffect the bars keep their last heights.

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API SoundWaveEffect : public Engine::Script {
 public:
  static constexpr float Period = 0.2f;     // seconds between Play calls, and each tween's length
  static constexpr float BarWidth = 21;     // canvas units
  static constexpr int MinHeight = 23;      // canvas units, inclusive
  static constexpr int MaxHeight = 89;      // canvas units, inclusive

  // Play now (in this frame's delayed calls) and then every Period seconds, by name ("Play").
  void PlayEffect();
  // Cancels every pending repeating "Play" of this component.
  void StopEffect();
  // Gives each child, in child order, a tween of its size to (BarWidth, a random height) over
  // Period seconds with the default ease. Throws MissingReferenceError at a child without a UI
  // rectangle (the bars before it have their tweens). Callable by name.
  void Play();
};

}  // namespace Orvane
