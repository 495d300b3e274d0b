/*
 * Walks the splash screen through its states: begun, fading out, finished. Begin shows it, End or
 * an immediate Stop finishes it, and a fade finishes through the time passed to Update. The state
 * is static, so the fixture resets it around each test.
 */
#include "engine/platform/SplashScreen.h"

#include <gtest/gtest.h>

#include "engine/platform/ThreadPool.h"

namespace Engine {
namespace {

class SplashScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SplashScreen::Reset(); }
  void TearDown() override { SplashScreen::Reset(); }
};

TEST_F(SplashScreenTest, ShowsUntilThePlayerEndsIt) {
  EXPECT_FALSE(SplashScreen::isFinished());
  SplashScreen::Begin();
  EXPECT_TRUE(SplashScreen::isShowing());
  EXPECT_FALSE(SplashScreen::isFinished());
  SplashScreen::Update(10.0);  // time alone does not end it
  EXPECT_FALSE(SplashScreen::isFinished());
  SplashScreen::End();
  EXPECT_TRUE(SplashScreen::isFinished());
  EXPECT_FALSE(SplashScreen::isShowing());
}

TEST_F(SplashScreenTest, StopFromAPoolTaskFinishesItAtOnce) {
  SplashScreen::Begin();
  // Stop is called off the test's thread here. Wait makes its effect visible before the checks,
  // and isFaulted would reveal an exception thrown inside the task.
  Task task = ThreadPool::Run([] { SplashScreen::Stop(StopBehavior::StopImmediate); });
  task.Wait();
  EXPECT_FALSE(task.isFaulted());
  EXPECT_TRUE(SplashScreen::isFinished());
}

TEST_F(SplashScreenTest, StopBeforeBeginMeansItIsNeverShown) {
  // A Stop that comes first is remembered, so the later Begin does not undo it.
  Task task = ThreadPool::Run([] { SplashScreen::Stop(StopBehavior::StopImmediate); });
  task.Wait();
  SplashScreen::Begin();
  EXPECT_TRUE(SplashScreen::isFinished());
  EXPECT_FALSE(SplashScreen::isShowing());
}

TEST_F(SplashScreenTest, FadeOutFinishesAfterTheFadeTime) {
  SplashScreen::Begin();
  SplashScreen::Stop(StopBehavior::FadeOut);
  EXPECT_TRUE(SplashScreen::isFadingOut());
  EXPECT_TRUE(SplashScreen::isShowing());
  // Halving is exact in binary floating point, so the two updates add up to the fade time itself:
  // the fade ends on reaching it, not only after passing it.
  SplashScreen::Update(SplashScreen::FadeOutSeconds / 2);
  EXPECT_FALSE(SplashScreen::isFinished());
  SplashScreen::Update(SplashScreen::FadeOutSeconds / 2);
  EXPECT_TRUE(SplashScreen::isFinished());
}

TEST_F(SplashScreenTest, StopImmediateCutsAFadeOutShort) {
  SplashScreen::Begin();
  SplashScreen::Stop(StopBehavior::FadeOut);
  SplashScreen::Stop(StopBehavior::StopImmediate);
  EXPECT_TRUE(SplashScreen::isFinished());
}

}  // namespace
}  // namespace Engine
