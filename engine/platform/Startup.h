#pragma once
// Start-up hooks: code that must run at a fixed point of the player's start, registered by the
// code itself (usually from a static initialiser) so that nothing has to call it by name.
//
//   // at namespace scope in a .cpp:
//   static void WarmUp() { ... }
//   ORVANE_RUNTIME_INITIALIZE_ON_LOAD(BeforeSplashScreen, WarmUp);
//
//   // inside a class, after the declaration of a private static function:
//   class Skipper { static void Early(); ORVANE_RUNTIME_INITIALIZE_ON_LOAD(BeforeSplashScreen, Early); };
//
// The player calls Startup::Run at each point, in the order of LoadPoint. Main thread only
// (registration from static initialisers runs before main, on the one thread there is).

#include <functional>

#include "engine/platform/Export.h"

namespace Engine {

// The player's start, in order: before the splash screen is shown, before the first scene is
// loaded, after it is loaded.
enum class LoadPoint { BeforeSplashScreen, BeforeSceneLoad, AfterSceneLoad };

class ORVANE_API Startup {
 public:
  // Adds a hook for `point`; safe to call during static initialisation. Returns true (so that
  // the registration can initialise a static). An empty function is ignored.
  static bool Register(LoadPoint point, std::function<void()> hook);

  // Runs the hooks of `point` that have not run yet, in registration order; each hook runs at
  // most once. A hook registered by a running hook for the same point runs in the same call. A
  // hook that throws is logged as an exception and the next one runs.
  static void Run(LoadPoint point);

  // Number of hooks registered for `point`.
  static int HookCount(LoadPoint point);

  // Forgets which hooks have run, so that Run runs them again (tests).
  static void Reset();
};

}  // namespace Engine

#define ORVANE_STARTUP_CONCAT_(a, b) a##b
#define ORVANE_STARTUP_CONCAT(a, b) ORVANE_STARTUP_CONCAT_(a, b)

// Registers `function` (a function without arguments) for `point` at static-initialisation time.
// `point` is a LoadPoint value, by its bare name (BeforeSplashScreen) or in full.
#define ORVANE_RUNTIME_INITIALIZE_ON_LOAD(point, function)                                  \
  [[maybe_unused]] static inline const bool ORVANE_STARTUP_CONCAT(orvaneStartupHook_,      \
                                                                  __COUNTER__) =           \
      ::Engine::Startup::Register(                                                         \
          [] {                                                                             \
            using enum ::Engine::LoadPoint;                                                \
            return point;                                                                  \
          }(),                                                                             \
          function)
