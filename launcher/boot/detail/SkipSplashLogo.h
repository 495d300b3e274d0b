#pragma once
#include "engine/platform/Export.h"
// SkipSplashLogo: stops the engine's splash screen at once when the app starts. Registered to run
// before the splash screen (before the first scene loads); the stop itself runs on a pool thread.

class ORVANE_API SkipSplashLogo {
 public:
  SkipSplashLogo() = default;

 private:
  friend struct SkipSplashLogoRegistration;
  // Start-up hook: hands AsyncSkip to the thread pool and returns at once.
  static void BeforeSplashScreen();
  // Asks the engine to stop its splash screen immediately, without a fade-out.
  static void AsyncSkip();
};
