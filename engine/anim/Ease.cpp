/*
 * Turns an easing number and an elapsed fraction into progress, and translates between easing
 * numbers and names. Evaluate settles NaN and both ends itself, so Inner sees only fractions
 * strictly between 0 and 1 and its formulas need not land exactly on 0 or 1. The power curves
 * share three helpers, and the three bounce curves are all built from OutBounce. The name table is
 * indexed by the easing's number, so its order must match the enumeration. Nothing here keeps
 * state.
 */
#include "engine/anim/Ease.h"

#include <array>
#include <cmath>

namespace Engine {
namespace {

constexpr float Pi = 3.14159265358979323846f;
constexpr float BackC1 = 1.70158f;
constexpr float BackC2 = BackC1 * 1.525f;
constexpr float BackC3 = BackC1 + 1.0f;
constexpr float ElasticC4 = 2.0f * Pi / 3.0f;
constexpr float ElasticC5 = 2.0f * Pi / 4.5f;
// 7.5625 is 2.75 squared, so the first parabola of OutBounce reaches exactly 1 at t = 1 / 2.75.
constexpr float BounceN1 = 7.5625f;
constexpr float BounceD1 = 2.75f;

float Pow(float x, int n) {
  float r = 1;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

float PowerIn(float t, int n) { return Pow(t, n); }
// The In curve turned by half a turn: PowerOut(0.25, 2) = 1 - 0.75 * 0.75 = 0.4375.
float PowerOut(float t, int n) { return 1.0f - Pow(1.0f - t, n); }
float PowerInOut(float t, int n) {
  // 2^(n-1) t^n on the first half, mirrored on the second.
  return t < 0.5f ? Pow(2.0f, n - 1) * Pow(t, n) : 1.0f - Pow(-2.0f * t + 2.0f, n) / 2.0f;
}

// Four parabolas, one per bounce. Each later branch moves t to the middle of its arc and adds that
// arc's lowest value: t = 0.5 becomes about -0.0455, giving 0.0156 + 0.75 = 0.7656.
float OutBounce(float t) {
  if (t < 1.0f / BounceD1) return BounceN1 * t * t;
  if (t < 2.0f / BounceD1) {
    t -= 1.5f / BounceD1;
    return BounceN1 * t * t + 0.75f;
  }
  if (t < 2.5f / BounceD1) {
    t -= 2.25f / BounceD1;
    return BounceN1 * t * t + 0.9375f;
  }
  t -= 2.625f / BounceD1;
  return BounceN1 * t * t + 0.984375f;
}

// t strictly inside (0, 1).
float Inner(Ease ease, float t) {
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * Pi / 2.0f);
    case Ease::OutSine: return std::sin(t * Pi / 2.0f);
    case Ease::InOutSine: return -(std::cos(Pi * t) - 1.0f) / 2.0f;
    case Ease::InQuad: return PowerIn(t, 2);
    case Ease::OutQuad: return PowerOut(t, 2);
    case Ease::InOutQuad: return PowerInOut(t, 2);
    case Ease::InCubic: return PowerIn(t, 3);
    case Ease::OutCubic: return PowerOut(t, 3);
    case Ease::InOutCubic: return PowerInOut(t, 3);
    case Ease::InQuart: return PowerIn(t, 4);
    case Ease::OutQuart: return PowerOut(t, 4);
    case Ease::InOutQuart: return PowerInOut(t, 4);
    case Ease::InQuint: return PowerIn(t, 5);
    case Ease::OutQuint: return PowerOut(t, 5);
    case Ease::InOutQuint: return PowerInOut(t, 5);
    case Ease::InExpo: return std::exp2(10.0f * t - 10.0f);
    case Ease::OutExpo: return 1.0f - std::exp2(-10.0f * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::exp2(20.0f * t - 10.0f) / 2.0f : (2.0f - std::exp2(-20.0f * t + 10.0f)) / 2.0f;
    case Ease::InCirc: return 1.0f - std::sqrt(1.0f - t * t);
    case Ease::OutCirc: return std::sqrt(1.0f - (t - 1.0f) * (t - 1.0f));
    case Ease::InOutCirc:
      return t < 0.5f ? (1.0f - std::sqrt(1.0f - (2.0f * t) * (2.0f * t))) / 2.0f
                      : (std::sqrt(1.0f - (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f)) + 1.0f) / 2.0f;
    case Ease::InBack: return BackC3 * t * t * t - BackC1 * t * t;
    case Ease::OutBack: {
      float u = t - 1.0f;
      return 1.0f + BackC3 * u * u * u + BackC1 * u * u;
    }
    case Ease::InOutBack: {
      if (t < 0.5f) {
        float u = 2.0f * t;
        return u * u * ((BackC2 + 1.0f) * u - BackC2) / 2.0f;
      }
      // u runs from -1 to 0 here; at t = 0.5 the formula gives (-1 + 2) / 2 = 0.5, where the first
      // half ends.
      float u = 2.0f * t - 2.0f;
      return (u * u * ((BackC2 + 1.0f) * u + BackC2) + 2.0f) / 2.0f;
    }
    case Ease::InElastic: return -std::exp2(10.0f * t - 10.0f) * std::sin((10.0f * t - 10.75f) * ElasticC4);
    case Ease::OutElastic: return std::exp2(-10.0f * t) * std::sin((10.0f * t - 0.75f) * ElasticC4) + 1.0f;
    case Ease::InOutElastic:
      return t < 0.5f ? -(std::exp2(20.0f * t - 10.0f) * std::sin((20.0f * t - 11.125f) * ElasticC5)) / 2.0f
                      : (std::exp2(-20.0f * t + 10.0f) * std::sin((20.0f * t - 11.125f) * ElasticC5)) / 2.0f + 1.0f;
    case Ease::InBounce: return 1.0f - OutBounce(1.0f - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
  }
  return t;  // a number outside the enumeration (bad scene data) moves linearly
}

// A name's index is its saved number. Too few names would still compile and leave empty ones at
// the end.
constexpr std::array<std::string_view, EaseCount> Names = {
    "Linear",    "InSine",    "OutSine",    "InOutSine",    "InQuad",    "OutQuad",    "InOutQuad",
    "InCubic",   "OutCubic",  "InOutCubic", "InQuart",      "OutQuart",  "InOutQuart", "InQuint",
    "OutQuint",  "InOutQuint", "InExpo",    "OutExpo",      "InOutExpo", "InCirc",     "OutCirc",
    "InOutCirc", "InBack",    "OutBack",    "InOutBack",    "InElastic", "OutElastic", "InOutElastic",
    "InBounce",  "OutBounce", "InOutBounce"};

}  // namespace

float Evaluate(Ease ease, float t) {
  // Also catches NaN (every comparison false): it is taken as the start.
  if (!(t > 0.0f)) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  return Inner(ease, t);
}

std::string_view EaseName(Ease ease) {
  // The enumeration can hold any int32_t, negative ones included, so both bounds are checked
  // before indexing.
  auto i = static_cast<int32_t>(ease);
  return i >= 0 && i < EaseCount ? Names[static_cast<size_t>(i)] : std::string_view{};
}

// The comparison is case-sensitive: "InQuad" gives number 4, "inquad" gives none.
std::optional<Ease> EaseFromName(std::string_view name) {
  for (size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == name) return static_cast<Ease>(i);
  return std::nullopt;
}

}  // namespace Engine
