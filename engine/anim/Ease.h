#pragma once
// Ease: the named easing functions, each a pure map from the elapsed fraction t (0 to 1) to the
// progress (0 at t = 0, 1 at t = 1; Back and Elastic overshoot in between). The formulas are the
// commonly published ones; Evaluate clamps t to [0, 1] and returns exactly 0 and 1 at the ends.
//
// Saved as an enumeration field, that is as its number: the numbers below are part of the scene
// data and never change.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

enum class Ease : int32_t {
  Linear = 0,
  InSine = 1, OutSine = 2, InOutSine = 3,
  InQuad = 4, OutQuad = 5, InOutQuad = 6,
  InCubic = 7, OutCubic = 8, InOutCubic = 9,
  InQuart = 10, OutQuart = 11, InOutQuart = 12,
  InQuint = 13, OutQuint = 14, InOutQuint = 15,
  InExpo = 16, OutExpo = 17, InOutExpo = 18,
  InCirc = 19, OutCirc = 20, InOutCirc = 21,
  InBack = 22, OutBack = 23, InOutBack = 24,
  InElastic = 25, OutElastic = 26, InOutElastic = 27,
  InBounce = 28, OutBounce = 29, InOutBounce = 30,
};

inline constexpr int32_t EaseCount = 31;

// Progress at elapsed fraction t; t outside [0, 1] is taken as the nearer end.
ORVANE_API float Evaluate(Ease ease, float t);

// "Linear", "InOutCirc", ... ; the name of a number outside the enumeration is "".
ORVANE_API std::string_view EaseName(Ease ease);
// The ease of that exact name, or none.
ORVANE_API std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace Engine
