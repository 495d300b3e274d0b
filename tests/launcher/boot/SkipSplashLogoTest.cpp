#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/platform/SplashScreen.h"
#include "engine/platform/Startup.h"

namespace {

// SkipSplashLogo registers itself before the splash screen; running that load point hands the
// stop to a pool thread, which ends the splash screen at once (no fade-out).
TEST(SkipSplashLogoTest, StopsTheSplashScreenFromAPoolTaskAtStart) {
  using namespace Engine;
  SplashScreen::Reset();
  ASSERT_GE(Startup::HookCount(LoadPoint::BeforeSplashScreen), 1);
  Startup::Run(LoadPoint::BeforeSplashScreen);
  SplashScreen::Begin();
  // The stop comes from another thread: wait for it, bounded by a watchdog.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!SplashScreen::isFinished() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(SplashScreen::isFinished());
  EXPECT_FALSE(SplashScreen::isFadingOut());
  EXPECT_FALSE(SplashScreen::isShowing());
}

}  // namespace
