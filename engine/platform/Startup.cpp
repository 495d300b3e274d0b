/*
 * Keeps one ordered list of hooks per load point and runs a list on request. Register appends to a
 * list, Run moves that list's counter forward as it calls the hooks, and Reset rewinds the
 * counters but keeps the registrations. One mutex guards all the lists.
 */
#include "engine/platform/Startup.h"

#include <array>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/platform/Log.h"

namespace Engine {
namespace {

// Sizes the array that Index addresses, so it must stay above the largest index returned there.
constexpr size_t PointCount = 3;

struct HookList {
  std::vector<std::function<void()>> hooks;
  size_t ran = 0;  // hooks [0, ran) have run
};

struct Registry {
  std::mutex mutex;
  std::array<HookList, PointCount> points;
};

// Function-local so that registrations from other files' static initialisers find it built.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

size_t Index(LoadPoint point) {
  switch (point) {
    case LoadPoint::BeforeSplashScreen: return 0;
    case LoadPoint::BeforeSceneLoad: return 1;
    case LoadPoint::AfterSceneLoad: return 2;
  }
  return 0;
}

}  // namespace

bool Startup::Register(LoadPoint point, std::function<void()> hook) {
  if (!hook) return true;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.points[Index(point)].hooks.push_back(std::move(hook));
  return true;
}

void Startup::Run(LoadPoint point) {
  Registry& r = TheRegistry();
  HookList& list = r.points[Index(point)];
  for (;;) {
    std::function<void()> hook;
    {
      // The lock is not held while a hook runs: a hook may register more hooks.
      std::lock_guard lock(r.mutex);
      if (list.ran >= list.hooks.size()) return;
      // A copy, because a hook that registers another can make the vector reallocate. The counter
      // moves before the call, so a throwing hook is not retried and a nested Run continues with
      // the next one.
      hook = list.hooks[list.ran++];
    }
    try {
      hook();
    } catch (const std::exception& e) {
      Log::Exception(e, "Startup: hook failed");
    } catch (...) {
      Log::Error("Startup: hook threw an unknown exception");
    }
  }
}

int Startup::HookCount(LoadPoint point) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return static_cast<int>(r.points[Index(point)].hooks.size());
}

void Startup::Reset() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (HookList& list : r.points) list.ran = 0;
}

}  // namespace Engine
