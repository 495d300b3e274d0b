#pragma once
#include "engine/platform/Export.h"
// The engine's splash screen. The player shows it at start (Begin) and ends it when its display
// time is over (End); the app may stop it sooner. Stop may come from any thread (the launcher
// stops it from a thread-pool task), also before the player has shown it: a splash screen
// stopped before Begin is never shown.
//
//   SplashScreen::Begin();                               // player, at start
//   SplashScreen::Stop(StopBehavior::StopImmediate);     // app, any thread
//   SplashScreen::Update(dt);                            // player, each frame, runs a fade-out
//   if (SplashScreen::isFinished()) ...

namespace Engine {

enum class StopBehavior { StopImmediate, FadeOut };

class ORVANE_API SplashScreen {
 public:
  // Seconds a FadeOut stop takes before the splash screen counts as finished.
  static constexpr double FadeOutSeconds = 0.5;

  // True once the splash screen is over: stopped, faded out or ended by the player.
  static bool isFinished();
  // True while it is on screen (shown and not finished; a fade-out still shows it).
  static bool isShowing();
  // True during a FadeOut stop.
  static bool isFadingOut();

  // StopImmediate: finished at once. FadeOut: finished after FadeOutSeconds of Update time.
  // Before Begin either form finishes it at once; after it finished, nothing changes.
  static void Stop(StopBehavior behavior);

  // Player side. Begin shows it once (no effect if already begun or stopped); Update advances a
  // fade-out; End finishes it (its display time is over).
  static void Begin();
  static void Update(double deltaSeconds);
  static void End();

  // Back to not shown, not stopped (tests).
  static void Reset();
};

}  // namespace Engine
