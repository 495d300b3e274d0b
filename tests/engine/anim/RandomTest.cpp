/*
 * Checks seeded random numbers through the static Random, whose one state InitState sets, and
 * through RandomGenerator objects that carry their own. The seeds are fixed, so the statistical
 * checks don't vary from run to run.
 */
#include "engine/anim/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

using namespace Engine;

namespace {

TEST(RandomTest, TheSameSeedReplaysTheSameSequence) {
  Random::InitState(42);
  std::vector<float> first;
  for (int i = 0; i < 8; ++i) first.push_back(Random::Range(0.0f, 370.0f));
  Random::InitState(42);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Random::Range(0.0f, 370.0f), first[i]);
  Random::InitState(43);
  int same = 0;
  for (int i = 0; i < 8; ++i) same += Random::Range(0.0f, 370.0f) == first[i];
  // Two seeds may still agree by chance, so one match in eight is let through.
  EXPECT_LT(same, 2);
  // A copy of a generator continues the same sequence.
  RandomGenerator g(7);
  g.Next();
  RandomGenerator copy = g;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.Next(), copy.Next());
}

TEST(RandomTest, FloatRangesStayWithinBothEnds) {
  RandomGenerator g(1);
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 200000; ++i) {
    float v = g.Range(0.0f, 480.0f) / 100;
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 4.8f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 4.799f);
  EXPECT_EQ(g.Range(2.5f, 2.5f), 2.5f);
  for (int i = 0; i < 1000; ++i) {
    float v = g.Range(5.0f, -1.0f);  // ends in either order
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 5.0f);
  }
}

TEST(RandomTest, IntegerRangesExcludeTheTopAndAreEven) {
  RandomGenerator g(3);
  std::array<int, 10> counts{};
  for (int i = 0; i < 100000; ++i) {
    int32_t v = g.Range(0, 10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ++counts[static_cast<size_t>(v)];
  }
  // An even spread has a standard deviation of √(100000·0.1·0.9) ≈ 95 per count, so 600 is over
  // six of them.
  for (int c : counts) EXPECT_NEAR(c, 10000, 600);
  EXPECT_EQ(g.Range(4, 4), 4);
  // A reversed integer range gives back its first argument, unlike the float form, which accepts
  // either order.
  EXPECT_EQ(g.Range(4, -2), 4);
  for (int i = 0; i < 1000; ++i) {
    // The width, 2³² − 1, doesn't fit in an int32_t.
    int32_t v = g.Range(INT_MIN, INT_MAX);
    ASSERT_LT(v, INT_MAX);
    v = g.Range(-3, -1);
    ASSERT_TRUE(v == -3 || v == -2);
  }
}

}  // namespace
