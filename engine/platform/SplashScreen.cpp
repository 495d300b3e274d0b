/*
 * Tracks the splash screen's progress as a small state machine; nothing is drawn here. The state
 * moves from NotStarted through Showing, and FadingOut if a fade is asked for, to Finished, and
 * only Reset moves it back. Each public call holds the one mutex for its whole body, so a Stop on
 * one thread cannot interleave with an Update on another.
 */
#include "engine/platform/SplashScreen.h"

#include <mutex>

namespace Engine {
namespace {

enum class SplashState { NotStarted, Showing, FadingOut, Finished };

struct SplashData {
  std::mutex mutex;
  SplashState state = SplashState::NotStarted;
  double fadeElapsed = 0;  // seconds of the current fade-out
};

SplashData& Data() {
  static SplashData data;
  return data;
}

}  // namespace

bool SplashScreen::isFinished() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  return d.state == SplashState::Finished;
}

bool SplashScreen::isShowing() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  return d.state == SplashState::Showing || d.state == SplashState::FadingOut;
}

bool SplashScreen::isFadingOut() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  return d.state == SplashState::FadingOut;
}

void SplashScreen::Stop(StopBehavior behavior) {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  switch (d.state) {
    case SplashState::NotStarted:
      d.state = SplashState::Finished;  // nothing on screen to fade
      return;
    case SplashState::Showing:
      if (behavior == StopBehavior::FadeOut) {
        d.state = SplashState::FadingOut;
        d.fadeElapsed = 0;
        return;
      }
      d.state = SplashState::Finished;
      return;
    // A repeated FadeOut leaves fadeElapsed alone, so it cannot prolong a running fade.
    case SplashState::FadingOut:
      if (behavior == StopBehavior::StopImmediate) d.state = SplashState::Finished;
      return;
    case SplashState::Finished:
      return;
  }
}

void SplashScreen::Begin() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  if (d.state != SplashState::NotStarted) return;
  d.state = SplashState::Showing;
}

void SplashScreen::Update(double deltaSeconds) {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  if (d.state != SplashState::FadingOut) return;
  d.fadeElapsed += deltaSeconds;
  // With steps of 0.2 s the sum passes 0.5 on the third call, so a fade lasts up to one step
  // longer than FadeOutSeconds.
  if (d.fadeElapsed >= FadeOutSeconds) d.state = SplashState::Finished;
}

void SplashScreen::End() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  // Also cuts a running fade short.
  d.state = SplashState::Finished;
}

void SplashScreen::Reset() {
  SplashData& d = Data();
  std::lock_guard lock(d.mutex);
  d.state = SplashState::NotStarted;
  d.fadeElapsed = 0;
}

}  // namespace Engine
