#include <gtest/gtest.h>

#include "support/EngineFixture.h"

using namespace Engine;

namespace {

class InvokeTest : public EngineTest::EngineFixture {};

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

class DerivedCaller : public Caller {};

TEST_F(InvokeTest, InvokeFiresOnceAfterTheDelay) {
  auto* c = GameObject::Create("c").AddComponent<Caller>();
  c->Invoke("Play", 0.05f);
  EXPECT_TRUE(c->IsInvoking("Play"));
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
  c->Invoke("Stop", 0.5f);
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
  off->enabled(false);
  DestroyImmediate(a);
  Application::StepFrames(3, 0.01);
  EXPECT_EQ(off->playedAt.size(), 1u);
  EXPECT_EQ(RoutineScheduler::pendingDelayedCalls(), 0u);
}

TEST_F(InvokeTest, UnknownNameIsLoggedAndBaseOperationsAreFoundForDerivedTypes) {
  std::vector<std::string> errors;
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Error) errors.push_back(e.message);
  });
  auto* d = GameObject::Create("d").AddComponent<DerivedCaller>();
  d->Invoke("Nope", 0);
  d->Invoke("Play", 0);
  Application::Step(0.01);
  Log::RemoveSink(sink);
  EXPECT_EQ(errors, std::vector<std::string>{"Invoke: DerivedCaller has no operation named Nope"});
  EXPECT_EQ(d->playedAt.size(), 1u);
}

}  // namespace
