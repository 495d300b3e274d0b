/*
 * Runs MoveTest frame by frame and checks its curved approach, its stop near the goal and its
 * single arrival message. SetUp makes the moving object and the goal, and Make puts the component
 * on a third object that refers to both, so the tests read positions from cur and not from the
 * component's owner. A log sink counts arrivals. The tests place the objects before stepping,
 * because the first step already acts on where they stand.
 */
#include "launcher/widgets/MoveTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Math.h"
#include "engine/platform/Log.h"
#include "support/EngineFixture.h"

namespace {

using Engine::Vector3;
using Orvane::MoveTest;

// The angle between two directions, degrees.
float AngleBetween(Vector3 a, Vector3 b) {
  // Rounding can push the cosine of nearly parallel vectors just past 1, where acos gives NaN,
  // hence the clamp. Both vectors need a length above zero.
  const float c = Vector3::Dot(a, b) / (a.magnitude() * b.magnitude());
  return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

class MoveTestTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) { arrivals += e.message == "到达目标点"; });
    cur = &Engine::GameObject::Create("plane");
    target = &Engine::GameObject::Create("goal");
  }
  void TearDown() override {
    Engine::Log::RemoveSink(sink_);
    EngineFixture::TearDown();
  }
  MoveTest* Make() {
    auto* m = Engine::GameObject::Create("mover").AddComponent<MoveTest>();
    m->curGo = Engine::Ref<Engine::GameObject>(cur);
    m->targetGo = Engine::Ref<Engine::GameObject>(target);
    return m;
  }
  Vector3 Pos() const { return cur->transform().position(); }

  Engine::GameObject* cur = nullptr;
  Engine::GameObject* target = nullptr;
  int arrivals = 0;

 private:
  int sink_ = 0;
};

TEST_F(MoveTestTest, CurvesInFrom42DegreesOffAndStopsWithinHalfAUnit) {
  target->transform().position({10, 0, 0});
  MoveTest* m = Make();
  Engine::Application::Step(0.02);  // Start: the first step of the approach
  EXPECT_FLOAT_EQ(m->distanceToTarget, 10);
  EXPECT_NEAR(AngleBetween(cur->transform().forward(), Vector3{10, 0, 0} - Vector3{}), 42, 0.05);
  EXPECT_NEAR(Pos().magnitude(), 0.04, 1e-4);  // 2 units a second for 0.02 s

  float lastOff = 42;
  int frames = 1;
  for (; m->move && frames < 5000; ++frames) {
    Engine::Application::Step(0.02);
    const float off = AngleBetween(cur->transform().forward(), Vector3{10, 0, 0} - Pos());
    // The frame that arrives is left out: so close to the goal, a tiny offset can swing the
    // measured angle widely.
    if (m->move) {
      EXPECT_LE(off, lastOff + 0.5f) << "frame " << frames;  // the detour only shrinks
    }
    lastOff = off;
  }
  ASSERT_FALSE(m->move) << "no arrival in " << frames << " frames";
  // Straight flight would take 10 / 0.04 = 250 frames.
  EXPECT_GT(frames, 10 / (2 * 0.02));  // the arc is longer than the straight line
  EXPECT_LT(Vector3::Distance(Pos(), {10, 0, 0}), 0.5);
  const Vector3 stopped = Pos();
  Engine::Application::StepFrames(20, 0.02);
  EXPECT_EQ(Pos(), stopped);
  EXPECT_EQ(arrivals, 1);
}

TEST_F(MoveTestTest, ObjectsThatStartTogetherArriveAtOnceWithoutADetour) {
  target->transform().position({1, 2, 0});
  cur->transform().position({1, 2, 0});
  MoveTest* m = Make();
  Engine::Application::Step(0.02);
  EXPECT_FALSE(m->move);
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(std::isfinite(Pos().x) && std::isfinite(Pos().y) && std::isfinite(Pos().z));
}

}  // namespace
