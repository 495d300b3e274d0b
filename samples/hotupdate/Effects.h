#pragma once
// The sample module's effects, in the lower part of the portrait screen (1080 × 1920 canvas
// units), under the slot machine and above the log's band: a lucky wheel whose sectors carry
// their prizes as texts, ripples from the wheel's hub whenever the mouse goes down (ClickEmit) and
// when the wheel comes to rest, and a row of sound-wave bars under the wheel.
//
//   Effects made = ShowEffects(label);       // the wheel turning idly, the bars still
//   PlayEffects(made, label, [] { ... });    // the spin to a drawn prize, the bars; at rest, a ripple
//
// The ripple shader "Hidden/Ripple Effect" is the module's own: RippleEffect finds it by name.

#include <functional>
#include <string>
#include <vector>

namespace Engine {
class Camera;
class Text;
}
namespace Orvane {
class ClickEmit;
class LuckyWheel;
class RippleEffect;
class SoundWaveEffect;
}  // namespace Orvane

namespace HotUpdate {

// Where the effects stand, in canvas units from the bottom-left corner of the 1080 × 1920 canvas.
namespace EffectsLayout {
constexpr float HubX = 540, HubY = 480;  // the wheel's centre
constexpr float WheelSize = 420;         // the wheel's diameter
constexpr float BarsBottom = 165;        // the bars grow up from here
constexpr int Sectors = 8;
// Sector k's prize, counted counter-clockwise from the wheel's +x axis.
inline const char* const Prizes[Sectors] = {"10", "250", "20", "1000", "50", "500", "100", "2000"};
}  // namespace EffectsLayout

// What ShowEffects made.
struct Effects {
  Orvane::LuckyWheel* wheel = nullptr;
  Orvane::RippleEffect* ripple = nullptr;     // on the main camera's object
  Orvane::ClickEmit* click = nullptr;
  Orvane::SoundWaveEffect* bars = nullptr;
  Engine::Camera* camera = nullptr;
  std::vector<Engine::Text*> labels;          // sector k's prize text, kept over its sector
  int prize = -1;                             // the sector the wheel stops under the pointer; -1 before PlayEffects
};

// Registers the ripple shader (again: the same function).
void RegisterRippleShader();

// Builds the effects under the canvas named "Canvas" (made, with its scaler, when there is none)
// and on the main camera (made when there is none): the wheel turns at its idle speed. `label`
// starts the module's log lines.
Effects ShowEffects(const std::string& label);

// Spins the wheel from its zero orientation to a prize drawn from the process-wide generator and
// starts the bars. Once the wheel rests it logs the prize, starts a ripple from its hub and calls
// `rested` (when set).
void PlayEffects(Effects& made, const std::string& label, std::function<void()> rested = {});

}  // namespace HotUpdate
