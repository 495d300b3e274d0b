/*
 * Checks easing functions against a table of precomputed progress, at and beyond the ends of the
 * range, and by name. The compile-time size check ties the table's row count to EaseCount, so the
 * two have to grow together. The other loops count from 0 up to EaseCount and cast to Ease, which
 * relies on the ease values being consecutive from 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/Ease.h"

using namespace Engine;

namespace {

// Expected progress at t = 0, 0.25, 0.5, 0.75, 1 from the published formulas, worked out apart
// from the code (in double precision). A few by hand: OutBounce(0.5) = 7.5625·(0.5 − 1.5/2.75)² +
// 0.75 = 0.765625; InBack(0.5) = 2.70158·0.125 − 1.70158·0.25 = −0.0876975; OutElastic(0.25) =
// 2^−2.5·sin(1.75·2π/3) + 1 = 1 − 0.1767767·0.5 = 0.9116117; InExpo(0.5) = 2^−5 = 0.03125.
struct EaseRow {
  Ease ease;
  // Index i is the progress at t = i / 4, in the same order as `points` in the first test.
  double at[5];
};
// Values below 0 or above 1 belong in the Back and Elastic rows, which overshoot. In the InOut
// rows the entries at 0.25 and 0.75 add up to 1, as −0.0996818437 and 1.09968184 do, which helps
// when checking a row by eye.
const EaseRow EaseTable[] = {
    {Ease::Linear, {0, 0.25, 0.5, 0.75, 1}},
    {Ease::InSine, {0, 0.0761204675, 0.292893219, 0.617316568, 1}},
    {Ease::OutSine, {0, 0.382683432, 0.707106781, 0.923879533, 1}},
    {Ease::InOutSine, {0, 0.146446609, 0.5, 0.853553391, 1}},
    {Ease::InQuad, {0, 0.0625, 0.25, 0.5625, 1}},
    {Ease::OutQuad, {0, 0.4375, 0.75, 0.9375, 1}},
    {Ease::InOutQuad, {0, 0.125, 0.5, 0.875, 1}},
    {Ease::InCubic, {0, 0.015625, 0.125, 0.421875, 1}},
    {Ease::OutCubic, {0, 0.578125, 0.875, 0.984375, 1}},
    {Ease::InOutCubic, {0, 0.0625, 0.5, 0.9375, 1}},
    {Ease::InQuart, {0, 0.00390625, 0.0625, 0.31640625, 1}},
    {Ease::OutQuart, {0, 0.68359375, 0.9375, 0.99609375, 1}},
    {Ease::InOutQuart, {0, 0.03125, 0.5, 0.96875, 1}},
    {Ease::InQuint, {0, 0.0009765625, 0.03125, 0.237304688, 1}},
    {Ease::OutQuint, {0, 0.762695312, 0.96875, 0.999023438, 1}},
    {Ease::InOutQuint, {0, 0.015625, 0.5, 0.984375, 1}},
    {Ease::InExpo, {0, 0.00552427173, 0.03125, 0.176776695, 1}},
    {Ease::OutExpo, {0, 0.823223305, 0.96875, 0.994475728, 1}},
    {Ease::InOutExpo, {0, 0.015625, 0.5, 0.984375, 1}},
    {Ease::InCirc, {0, 0.0317541634, 0.133974596, 0.338562172, 1}},
    {Ease::OutCirc, {0, 0.661437828, 0.866025404, 0.968245837, 1}},
    {Ease::InOutCirc, {0, 0.0669872981, 0.5, 0.933012702, 1}},
    {Ease::InBack, {0, -0.0641365625, -0.0876975, 0.182590312, 1}},
    {Ease::OutBack, {0, 0.817409688, 1.0876975, 1.06413656, 1}},
    {Ease::InOutBack, {0, -0.0996818437, 0.5, 1.09968184, 1}},
    {Ease::InElastic, {0, -0.00552427173, -0.015625, 0.0883883476, 1}},
    {Ease::OutElastic, {0, 0.911611652, 1.015625, 1.00552427, 1}},
    {Ease::InOutElastic, {0, 0.0119694444, 0.5, 0.988030556, 1}},
    {Ease::InBounce, {0, 0.02734375, 0.234375, 0.52734375, 1}},
    {Ease::OutBounce, {0, 0.47265625, 0.765625, 0.97265625, 1}},
    {Ease::InOutBounce, {0, 0.1171875, 0.5, 0.8828125, 1}},
};

TEST(EaseTest, EveryEaseMatchesItsPublishedFormula) {
  static_assert(std::size(EaseTable) == EaseCount);
  const float points[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (const EaseRow& row : EaseTable) {
    SCOPED_TRACE(std::string(EaseName(row.ease)));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Evaluate(row.ease, points[i]), row.at[i], 2e-6) << "t = " << points[i];
  }
}

TEST(EaseTest, EndsAreExactAndOutsideTheRangeClamps) {
  for (int32_t i = 0; i < EaseCount; ++i) {
    auto ease = static_cast<Ease>(i);
    SCOPED_TRACE(std::string(EaseName(ease)));
    // The ends are compared exactly: the bare InExpo formula 2^(10t − 10) gives about 0.00098 at t
    // = 0, so the start needs handling apart from it.
    EXPECT_EQ(Evaluate(ease, 0), 0.0f);
    EXPECT_EQ(Evaluate(ease, 1), 1.0f);
    EXPECT_EQ(Evaluate(ease, -0.5f), 0.0f);
    EXPECT_EQ(Evaluate(ease, 7), 1.0f);
    // NaN fails every ordered comparison, so the way a clamp is written decides where it ends up;
    // here it must give the start.
    EXPECT_EQ(Evaluate(ease, NAN), 0.0f);
  }
}

TEST(EaseTest, InOutCircIsSlowAtBothEndsAndFastInTheMiddle) {
  // (1 − √(1 − 0.2²)) / 2 and its mirror.
  EXPECT_NEAR(Evaluate(Ease::InOutCirc, 0.1f), 0.0101020514, 1e-6);
  EXPECT_NEAR(Evaluate(Ease::InOutCirc, 0.9f), 0.9898979486, 1e-6);
  // (1 − √(1 − 0.9²)) / 2 = (1 − 0.4358899) / 2 = 0.2820551, and 0.55 gives 1 minus that.
  EXPECT_NEAR(Evaluate(Ease::InOutCirc, 0.45f), 0.2820550528, 1e-6);
  EXPECT_NEAR(Evaluate(Ease::InOutCirc, 0.55f), 0.7179449472, 1e-6);
  float first = Evaluate(Ease::InOutCirc, 0.1f);
  float middle = Evaluate(Ease::InOutCirc, 0.55f) - Evaluate(Ease::InOutCirc, 0.45f);
  float last = 1 - Evaluate(Ease::InOutCirc, 0.9f);
  // The three spans each last 0.1 of the time. The middle one covers 0.4358899 and each end
  // 0.0101021, a ratio of about 43 against the 20 asked for.
  EXPECT_GT(middle, 20 * first);
  EXPECT_GT(middle, 20 * last);
}

TEST(EaseTest, NamesRoundTripAndUnknownsAreRefused) {
  for (int32_t i = 0; i < EaseCount; ++i) {
    auto ease = static_cast<Ease>(i);
    ASSERT_FALSE(EaseName(ease).empty());
    EXPECT_EQ(EaseFromName(EaseName(ease)), ease);
  }
  // Lookup minds the case of letters, so the lower-case spelling finds nothing.
  EXPECT_EQ(EaseFromName("inoutcirc"), std::nullopt);
  // EaseCount is the first number past the last ease, and it gets the empty name that the loop
  // above forbids for real ones.
  EXPECT_EQ(EaseName(static_cast<Ease>(EaseCount)), "");
  // A number outside the enumeration (bad data) moves linearly rather than failing.
  EXPECT_FLOAT_EQ(Evaluate(static_cast<Ease>(99), 0.3f), 0.3f);
}

}  // namespace
