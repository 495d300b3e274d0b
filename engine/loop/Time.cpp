/*
 * Keeps the frame clock in one shared record of whole nanoseconds and converts to seconds only
 * when a value is read, so rounding never builds up over frames. AdvanceFrame moves the frame
 * clock, while a BeginFixedStep and EndFixedStep pair encloses a physics step and switches what
 * deltaTime() returns. Nothing here locks, so readers and the frame loop must share a thread.
 */
#include "engine/loop/Time.h"

#include <algorithm>
#include <chrono>

#include "engine/loop/Application.h"

namespace Engine {
namespace {

struct TimeState {
  int64_t timeNs = 0;
  int64_t deltaNs = 0;
  int64_t fixedDeltaNs = 20'000'000;
  int64_t fixedTimeNs = 0;
  int64_t maximumDeltaNs = 333'333'333;
  int64_t frameCount = 0;
  bool inFixed = false;
};

TimeState& T() {
  static TimeState state;
  return state;
}

const auto processStart = std::chrono::steady_clock::now();

float Seconds(int64_t ns) { return static_cast<float>(static_cast<double>(ns) * 1e-9); }

}  // namespace

float Time::deltaTime() { return T().inFixed ? Seconds(T().fixedDeltaNs) : Seconds(T().deltaNs); }
float Time::unscaledDeltaTime() { return Seconds(T().deltaNs); }
float Time::time() { return Seconds(T().timeNs); }
double Time::timeAsDouble() { return static_cast<double>(T().timeNs) * 1e-9; }
float Time::fixedDeltaTime() { return Seconds(T().fixedDeltaNs); }
void Time::fixedDeltaTime(float seconds) {
  // Adding 0.5 rounds to the nearest nanosecond: 0.02f is slightly under 0.02 and would otherwise
  // truncate to 19'999'999. The floor of 1 ms keeps a zero or negative step from standing still.
  T().fixedDeltaNs = std::max<int64_t>(1'000'000, static_cast<int64_t>(static_cast<double>(seconds) * 1e9 + 0.5));
}
float Time::fixedTime() { return Seconds(T().fixedTimeNs); }
float Time::maximumDeltaTime() { return Seconds(T().maximumDeltaNs); }
void Time::maximumDeltaTime(float seconds) {
  T().maximumDeltaNs = static_cast<int64_t>(static_cast<double>(seconds) * 1e9);
}
int64_t Time::frameCount() { return T().frameCount; }
bool Time::inFixedTimeStep() { return T().inFixed; }
double Time::realtimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}
void Time::Step(double seconds) { Application::Step(seconds); }

int64_t Time::timeNs() { return T().timeNs; }
int64_t Time::deltaNs() { return T().deltaNs; }
int64_t Time::fixedDeltaNs() { return T().fixedDeltaNs; }

void Time::AdvanceFrame(int64_t deltaNs) {
  // A negative delta counts as 0, so time never runs backwards; with the default maximum, a 1 s
  // frame adds 333'333'333 ns.
  deltaNs = std::clamp<int64_t>(deltaNs, 0, T().maximumDeltaNs);
  T().frameCount++;
  T().deltaNs = deltaNs;
  T().timeNs += deltaNs;
}

void Time::BeginFixedStep() {
  T().inFixed = true;
  // Moved at the start of the step, so the first default step already reads fixedTime() as 0.02.
  T().fixedTimeNs += T().fixedDeltaNs;
}

void Time::EndFixedStep() { T().inFixed = false; }

// Also restores the default step and maximum; realtimeSinceStartup() runs on.
void Time::Reset() { T() = TimeState{}; }

}  // namespace Engine
