/*
 * Animates the child bars through a repeating call made by name. PlayEffect schedules Play, which
 * starts one tween per child; StopEffect cancels by the same name.
 */
#include "launcher/widgets/SoundWaveEffect.h"

#include "engine/anim/Random.h"
#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SoundWaveEffect);
// The name registered here has to match the "Play" string used for scheduling and cancelling.
ORVANE_INVOKABLE(SoundWaveEffect, Play);

void SoundWaveEffect::PlayEffect() { InvokeRepeating("Play", 0, Period); }

void SoundWaveEffect::StopEffect() { CancelInvoke("Play"); }

void SoundWaveEffect::Play() {
  Engine::Transform& bars = transform();
  for (int i = 0; i < bars.childCount(); ++i) {
    Engine::Transform* child = bars.GetChild(i);
    auto* rect = dynamic_cast<Engine::RectTransform*>(child);
    if (!rect)
      throw Engine::MissingReferenceError("SoundWaveEffect: the bar \"" + child->gameObject().name() +
                                          "\" has no UI rectangle");
    // The integer range excludes its upper end, so the + 1 lets 89 be drawn.
    const auto height = static_cast<float>(Engine::Random::Range(MinHeight, MaxHeight + 1));
    // The tween lasts one Period, so a bar reaches its height about when the next call picks
    // another.
    Engine::Tween::SizeDelta(*rect, {BarWidth, height}, Period);
  }
}

}  // namespace Orvane
