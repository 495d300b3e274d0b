#include "launcher/boot/detail/SkipSplashLogo.h"

#include "engine/platform/SplashScreen.h"
#include "engine/platform/Startup.h"
#include "engine/platform/ThreadPool.h"

void SkipSplashLogo::BeforeSplashScreen() { Engine::ThreadPool::Run(&SkipSplashLogo::AsyncSkip); }

void SkipSplashLogo::AsyncSkip() { Engine::SplashScreen::Stop(Engine::StopBehavior::StopImmediate); }

// Kept by the linker: the registration is the only reference to the class.
struct SkipSplashLogoRegistration {
  [[gnu::used]] static inline const bool registered = Engine::Startup::Register(
      Engine::LoadPoint::BeforeSplashScreen, &SkipSplashLogo::BeforeSplashScreen);
};
