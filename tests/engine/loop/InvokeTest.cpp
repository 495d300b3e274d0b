/*
 * Exercises delayed and repeating calls made by method name: when they fire, how they are
 * cancelled, and what happens when their script goes away. Application steps move the clock by
 * fixed amounts, so due times can be checked to the frame. The scheduler's counters show whether
 * finished or orphaned calls have really left its list.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

using namespace Engine;

namespace {

class InvokeTest : public EngineTest::EngineFixture {};

// Records the time of each Play. Stop cancels Play from inside a delayed call, so the list changes
// while the scheduler is working through it.
class Caller : public Script {
 public:
  std::vector<double> playedAt;
  int stops = 0;
  void Play() { playedAt.push_back(Time::timeAsDouble()); }
  void Stop() {
    ++stops;
    CancelInvoke("Play");
  }
};
ORVANE_INVOKABLE(Caller, Play);
ORVANE_INVOKABLE(Caller, Stop);

// Registers nothing itself, so its calls resolve only if the lookup also covers base classes.
class DerivedCaller : public Caller {};

TEST_F(InvokeTest, InvokeFiresOnceAfterTheDelay) {
  auto* c = GameObject::Create("c").AddComponent<Caller>();
  c->Invoke("Play", 0.05f);
  EXPECT_TRUE(c->IsInvoking("Play"));
  // Four frames reach 0.04 s, still short of the delay, and the fifth reaches 0.05 s.
  Application::StepFrames(4, 0.01);
  EXPECT_TRUE(c->playedAt.empty());
  Application::Step(0.01);
  ASSERT_EQ(c->playedAt.size(), 1u);
  EXPECT_NEAR(c->playedAt[0], 0.05, 1e-9);
  EXPECT_FALSE(c->IsInvoking("Play"));
  Application::StepFrames(10, 0.01);
  EXPECT_EQ(c->playedAt.size(), 1u);
}

TEST_F(InvokeTest, InvokeRepeatingKeepsItsRateUntilCancelled) {
  auto* c = GameObject::Create("c").AddComponent<Caller>();
  c->InvokeRepeating("Play", 0, 0.2f);
  // Falls between the third Play at 0.41 and the next one due at 0.61.
  c->Invoke("Stop", 0.5f);
  // Runs to 1 s, long enough for plays at 0.61 and 0.81 to show up if the cancel had failed.
  Application::StepFrames(100, 0.01);
  ASSERT_EQ(c->playedAt.size(), 3u);  // 0.01 (first frame), 0.21, 0.41
  EXPECT_NEAR(c->playedAt[1] - c->playedAt[0], 0.2, 1e-9);
  EXPECT_EQ(c->stops, 1);
  EXPECT_FALSE(c->IsInvoking());
}

TEST_F(InvokeTest, CancelInvokeAllAndByName) {
  auto* c = GameObject::Create("c").AddComponent<Caller>();
  c->Invoke("Play", 0.1f);
  c->Invoke("Stop", 0.1f);
  c->CancelInvoke("Stop");
  EXPECT_TRUE(c->IsInvoking("Play"));
  EXPECT_FALSE(c->IsInvoking("Stop"));
  c->CancelInvoke();
  EXPECT_FALSE(c->IsInvoking());
  // Goes to 0.2 s, past the 0.1 s at which both calls were due.
  Application::StepFrames(20, 0.01);
  EXPECT_TRUE(c->playedAt.empty());
  EXPECT_EQ(RoutineScheduler::pendingDelayedCalls(), 0u);
}

TEST_F(InvokeTest, DestroyedTargetIsSkippedAndDisabledStillFires) {
  GameObject& a = GameObject::Create("a");
  auto* gone = a.AddComponent<Caller>();
  gone->Invoke("Play", 0.01f);
  auto* off = GameObject::Create("b").AddComponent<Caller>();
  off->Invoke("Play", 0.01f);
  // Disabling a script does not cancel its delayed calls, while destroying its object does.
  off->enabled(false);
  DestroyImmediate(a);
  Application::StepFrames(3, 0.01);
  EXPECT_EQ(off->playedAt.size(), 1u);
  EXPECT_EQ(RoutineScheduler::pendingDelayedCalls(), 0u);
}

// Counts the calls of every script of its kind, so that calls on objects gone can be counted.
class Counter : public Script {
 public:
  // Static, so the count outlives the destroyed scripts. The test resets it before use.
  static inline int plays = 0;
  void Play() { ++plays; }
};
ORVANE_INVOKABLE(Counter, Play);

// Destroys its victim when its call runs.
class Killer : public Script {
 public:
  Counter* victim = nullptr;
  // Removes the object at once, in the middle of the scheduler's pass, and not at the end of the
  // frame.
  void Kill() { DestroyImmediate(victim->gameObject()); }
};
ORVANE_INVOKABLE(Killer, Kill);

// On its way out, asks for a call on another script that is going too.
class LastWish : public Script {
 public:
  Counter* other = nullptr;

 protected:
  void OnDestroy() override { other->Invoke("Play", 0); }
};

TEST_F(InvokeTest, CallsOfDestroyedScriptsNeverRunAndLeaveTheList) {
  Counter::plays = 0;
  std::vector<Counter*> doomed;
  for (int i = 0; i < 40; ++i) {
    auto* c = GameObject::Create("d").AddComponent<Counter>();
    // Each doomed script owns two calls, so 80 entries have to leave the list along with their
    // scripts.
    c->Invoke("Play", 1000);  // far off: only leaving the list takes it out
    c->InvokeRepeating("Play", 0, 0.01f);
    doomed.push_back(c);
  }
  auto* kept = GameObject::Create("kept").AddComponent<Caller>();
  kept->InvokeRepeating("Play", 0, 0.01f);
  // Due in the same frame as the kill, and after it in the list: it must not run.
  auto* killer = GameObject::Create("killer").AddComponent<Killer>();
  auto* victim = GameObject::Create("victim").AddComponent<Counter>();
  killer->victim = victim;
  killer->Invoke("Kill", 0.05f);
  victim->Invoke("Play", 0.05f);
  // The parent goes first, then the child's OnDestroy asks for a call on it.
  GameObject& wishParent = GameObject::Create("wishParent");
  auto* wishTarget = wishParent.AddComponent<Counter>();
  GameObject& wishChild = GameObject::Create("wishChild");
  wishChild.transform().SetParent(&wishParent.transform());
  // If this late call were accepted and run, the total number of plays would exceed 40.
  wishChild.AddComponent<LastWish>()->other = wishTarget;

  // Deferred destruction leaves the scripts alive during the next frame, which is why their
  // repeating calls still run once.
  for (Counter* c : doomed) Destroy(c->gameObject());
  Destroy(wishParent);
  Application::Step(0.01);  // the repeating calls run once, then the objects go
  EXPECT_EQ(Counter::plays, 40);
  EXPECT_EQ(RoutineScheduler::pendingDelayedCalls(), 3u) << "the kept, the killer's and the victim's";
  EXPECT_TRUE(kept->IsInvoking("Play"));
  // Passes 0.05 s, where Kill runs and the victim's Play is due. With the step before it this
  // makes 11 frames, and the kept script plays in each.
  Application::StepFrames(10, 0.01);
  EXPECT_EQ(Counter::plays, 40) << "a call of a script gone ran";
  EXPECT_EQ(RoutineScheduler::pendingDelayedCalls(), 1u) << "the kept one only";
  // Entries still held are counted apart from pending ones, so a dead call that was merely skipped
  // would show here.
  EXPECT_EQ(RoutineScheduler::storedDelayedCalls(), 1u) << "calls of scripts gone stay in the list";
  EXPECT_EQ(kept->playedAt.size(), 11u);
}

TEST_F(InvokeTest, UnknownNameIsLoggedAndBaseOperationsAreFoundForDerivedTypes) {
  std::vector<std::string> errors;
  // The sink refers to the local errors vector, so it must be removed before the test returns.
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Error) errors.push_back(e.message);
  });
  auto* d = GameObject::Create("d").AddComponent<DerivedCaller>();
  // An unknown name does not throw. It is logged with the object's actual type, DerivedCaller, and
  // not the base that holds the registrations.
  d->Invoke("Nope", 0);
  d->Invoke("Play", 0);
  Application::Step(0.01);
  Log::RemoveSink(sink);
  EXPECT_EQ(errors, std::vector<std::string>{"Invoke: DerivedCaller has no operation named Nope"});
  EXPECT_EQ(d->playedAt.size(), 1u);
}

}  // namespace
