/*
 * Checks how the safe area follows the resolution until one is set by hand. Screen is static, so
 * the fixture resets it before and after each test.
 */
#include "engine/platform/Screen.h"

#include <gtest/gtest.h>

using Engine::Screen;
using Engine::ScreenRect;

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen::Reset(); }
  void TearDown() override { Screen::Reset(); }
};

// y counts from the bottom, so the bottom inset becomes y and both insets shorten the height: 2436
// - 132 - 102 = 2202. The last two rows miss a notched size by one pixel and get the whole screen.
TEST_F(ScreenTest, SafeAreaDefaultsBySize) {
  struct Case {
    int width, height;
    ScreenRect area;
  } cases[] = {
      {1125, 2436, {0, 102, 1125, 2202}},   // notched portrait: 132 off the top, 102 off the bottom
      {2436, 1125, {132, 63, 2172, 1062}},  // notched landscape: 132 off each side, 63 off the bottom
      {1080, 1920, {0, 0, 1080, 1920}},
      {1125, 2435, {0, 0, 1125, 2435}},
      {2436, 1124, {0, 0, 2436, 1124}},
  };
  for (const Case& c : cases) {
    Screen::SetResolution(c.width, c.height);
    EXPECT_EQ(Screen::safeArea(), c.area) << c.width << " x " << c.height;
  }
}

TEST_F(ScreenTest, ASetSafeAreaWinsAcrossSizesUntilReset) {
  Screen::safeArea({1, 2, 300, 400});
  for (auto [w, h] : {std::pair{1125, 2436}, std::pair{2436, 1125}, std::pair{1080, 1920}}) {
    Screen::SetResolution(w, h);
    EXPECT_EQ(Screen::safeArea(), (ScreenRect{1, 2, 300, 400})) << w << " x " << h;
  }
  Screen::SetResolution(2436, 1125);
  // Drops the set area but keeps the resolution, so the 2436 x 1125 default returns; Reset below
  // drops both.
  Screen::ResetSafeArea();
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{132, 63, 2172, 1062}));

  Screen::safeArea({1, 2, 300, 400});
  Screen::Reset();
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1080, 1920}));
}

}  // namespace
