#pragma once
// The sample module's effects, in the lower part of the portrait screen (1080 × 1920 canvas
// units): a lucky wheel that spins to a prize the module draws, ripples from the wheel's hub
// whenever the mouse goes down (ClickEmit), and a row of sound-wave bars under the wheel.
//
// The ripple shader "Hidden/Ripple Effect" is the module's own: RippleEffect finds it by name.

#include <string>

namespace Engine {
class Camera;
}
namespace Orvane {
class ClickEmit;
class LuckyWheel;
class RippleEffect;
class SoundWaveEffect;
}  // namespace Orvane

namespace HotUpdate {

// What ShowEffects made.
struct Effects {
  Orvane::LuckyWheel* wheel = nullptr;
  Orvane::RippleEffect* ripple = nullptr;     // on the main camera's object
  Orvane::ClickEmit* click = nullptr;
  Orvane::SoundWaveEffect* bars = nullptr;
  Engine::Camera* camera = nullptr;
  int prize = 0;                              // the sector the wheel stops under the pointer, 0..7
};

// Registers the ripple shader (again: the same function).
void RegisterRippleShader();

// Builds the effects under the canvas named "Canvas" (made, with its scaler, when there is none)
// and on the main camera (made when there is none), starts the spin and the bars. `label`
// starts the module's log lines.
Effects ShowEffects(const std::string& label);

}  // namespace HotUpdate
