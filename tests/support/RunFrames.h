#pragma once
// Runs frames on the manual clock until a condition holds, waiting on the transport between frames
// (no sleeps). A watchdog fails the run instead of letting a test hang.

#include <chrono>
#include <functional>

#include "engine/net/Transport.h"
#include "engine/loop/Application.h"

namespace EngineTest {

// True once `done` holds; false if `limitSeconds` of wall-clock time pass first.
inline bool RunFramesUntil(const std::function<bool()>& done, double limitSeconds = 20, double frameSeconds = 0.02) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Engine::Transport::Instance().Wait(10);
    Engine::Application::Step(frameSeconds);
  }
  return true;
}

}  // namespace EngineTest
