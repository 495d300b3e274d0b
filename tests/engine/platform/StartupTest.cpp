/*
 * Tests hooks that run at named load points, registered by the macro during static initialization
 * or by Register at run time. Run calls the hooks of one load point that have not run yet, in
 * registration order, and Reset makes hooks that already ran due again. The registry is shared by
 * all tests here, so the run-time tests rely on earlier hooks not running twice.
 */
#include "engine/platform/Startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/Log.h"

namespace {

// Registered by the macro before main runs: one at namespace scope, one from inside a class
// for a private function.
int namespaceHookRuns = 0;
void NamespaceHook() { ++namespaceHookRuns; }
ORVANE_RUNTIME_INITIALIZE_ON_LOAD(BeforeSplashScreen, NamespaceHook);

// The macro expands inside the class, which is what lets it name the private Hook.
class PrivateHookOwner {
 public:
  static int runs;

 private:
  static void Hook() { ++runs; }
  ORVANE_RUNTIME_INITIALIZE_ON_LOAD(::Engine::LoadPoint::BeforeSceneLoad, Hook);
};
int PrivateHookOwner::runs = 0;

}  // namespace

namespace Engine {
namespace {

// Hooks outlive a test case (the registry is global), so they write into shared state.
using Record = std::shared_ptr<std::vector<std::string>>;

// The hook captures the shared_ptr by value, so the vector stays alive for as long as the registry
// keeps the hook, even after the test has returned.
std::function<void()> Append(Record record, std::string text) {
  return [record, text] { record->push_back(text); };
}

TEST(Startup, MacroRegistersBeforeMainAndRunRunsEachHookOnce) {
  // Reset keeps the registrations, as the hook counts below show. The run counters are zeroed here
  // because the hooks may have run before. The counts are lower bounds, leaving room for other
  // hooks in the same executable.
  Startup::Reset();
  namespaceHookRuns = 0;
  PrivateHookOwner::runs = 0;
  EXPECT_GE(Startup::HookCount(LoadPoint::BeforeSplashScreen), 1);
  EXPECT_GE(Startup::HookCount(LoadPoint::BeforeSceneLoad), 1);

  Startup::Run(LoadPoint::BeforeSplashScreen);
  EXPECT_EQ(namespaceHookRuns, 1);
  EXPECT_EQ(PrivateHookOwner::runs, 0);  // a different load point
  Startup::Run(LoadPoint::BeforeSplashScreen);
  EXPECT_EQ(namespaceHookRuns, 1);

  Startup::Run(LoadPoint::BeforeSceneLoad);
  EXPECT_EQ(PrivateHookOwner::runs, 1);
}

TEST(Startup, RunsInRegistrationOrderAndLaterHooksOnTheNextRun) {
  auto record = std::make_shared<std::vector<std::string>>();
  Startup::Register(LoadPoint::AfterSceneLoad, Append(record, "first"));
  Startup::Register(LoadPoint::AfterSceneLoad, Append(record, "second"));
  Startup::Run(LoadPoint::AfterSceneLoad);
  EXPECT_EQ(*record, (std::vector<std::string>{"first", "second"}));

  // The second run adds just "third"; running the first two again would leave five entries.
  Startup::Register(LoadPoint::AfterSceneLoad, Append(record, "third"));
  Startup::Run(LoadPoint::AfterSceneLoad);
  EXPECT_EQ(*record, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(Startup, HookRegisteredByAHookRunsInTheSameRun) {
  auto record = std::make_shared<std::vector<std::string>>();
  // Registers while Run is still going through the hooks, so Run has to cope with its list growing
  // under it.
  Startup::Register(LoadPoint::AfterSceneLoad, [record] {
    record->push_back("outer");
    Startup::Register(LoadPoint::AfterSceneLoad, Append(record, "inner"));
  });
  Startup::Run(LoadPoint::AfterSceneLoad);
  // Stops the test on a short record, where size() - 2 would wrap around to a huge index.
  ASSERT_GE(record->size(), 2u);
  EXPECT_EQ(record->back(), "inner");
  EXPECT_EQ((*record)[record->size() - 2], "outer");
}

TEST(Startup, ThrowingHookIsLoggedAndTheNextStillRuns) {
  auto record = std::make_shared<std::vector<std::string>>();
  std::vector<LogEntry> lines;
  // The sink writes to lines by reference, so it is removed before that vector goes away.
  int sink = Log::AddSink([&](const LogEntry& e) { lines.push_back(e); });
  Startup::Register(LoadPoint::AfterSceneLoad, [] { throw std::runtime_error("hook broke"); });
  Startup::Register(LoadPoint::AfterSceneLoad, Append(record, "after"));
  Startup::Run(LoadPoint::AfterSceneLoad);
  Log::RemoveSink(sink);

  EXPECT_EQ(record->back(), "after");
  // One line in total: the throwing hook logs once and the hook after it logs nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, LogType::Exception);
  EXPECT_EQ(lines[0].message, "hook broke");
}

}  // namespace
}  // namespace Engine
