#include "launcher/widgets/LuckyWheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "support/EngineFixture.h"

namespace {

using Orvane::LuckyWheel;

constexpr double Step = 0.02;  // one frame of the manual clock = one physics step

// A wheel whose `node` is a disc of its own, with the settings of the usual game set-up:
// 720 °/s at full speed, 30 °/s idle, 1 s to full speed, at least 3 s at speed. One frame has
// run, so the wheel has started and takes part in every physics step from here on (a component
// gets its first physics step in the frame after its start step).
class LuckyWheelTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    auto& object = Engine::GameObject::Create("wheel");
    wheel = object.AddComponent<LuckyWheel>();
    disc = &Engine::GameObject::Create("disc").transform();
    wheel->node = Engine::Ref<Engine::Transform>(disc);
    wheel->Init(720, 30, 1, 3);
    Engine::Application::Step(Step);
  }

  // The disc's world angle about z, in [0, 360).
  float Z() const { return disc->eulerAngles().z; }

  // Runs `steps` physics steps; returns the clockwise turn of each.
  std::vector<float> Run(int steps) {
    std::vector<float> turns;
    for (int i = 0; i < steps; ++i) {
      const float before = Z();
      Engine::Application::Step(Step);
      ++stepsRun;
      turns.push_back(Engine::Mathf::DeltaAngle(Z(), before));
    }
    return turns;
  }

  LuckyWheel* wheel = nullptr;
  Engine::Transform* disc = nullptr;
  int stepsRun = 0;
};

TEST_F(LuckyWheelTest, SpinSpeedsUpTurnsGlidesAndComesToRestAtTheEndAngle) {
  int calls = 0;
  int restStep = -1;
  float restZ = -1;
  wheel->SwitchStart(90, [&] {
    ++calls;
    restStep = stepsRun + 1;  // raised inside the step that is running
    restZ = Z();
  });
  EXPECT_FLOAT_EQ(wheel->EndAngle(), -810);
  const std::vector<float> turns = Run(600);  // 12 s

  // First second: speed rises linearly, 720 × (k × 0.02) °/s in step k.
  for (int k = 1; k <= 50; ++k) EXPECT_NEAR(turns[k - 1], 720 * (k * Step) * Step, 1e-3) << "step " << k;
  // Full speed until the delayed call at 3 s (after step 150); step 151 passes 3 s, so the
  // glide begins with step 152.
  for (int k = 51; k <= 151; ++k) EXPECT_NEAR(turns[k - 1], 14.4, 1e-3) << "step " << k;

  ASSERT_EQ(calls, 1);
  ASSERT_GT(restStep, 152);
  // Each glide step covers 2 × 0.02 of the distance left, so the turns shrink by 0.96 a step.
  for (int k = 153; k <= restStep; ++k) EXPECT_NEAR(turns[k - 1], 0.96 * turns[k - 2], 1e-3) << "step " << k;
  // The callback came with the last step that moved the wheel; it stays still from then on.
  EXPECT_GT(turns[restStep - 1], 0);
  for (int k = restStep + 1; k <= 600; ++k) ASSERT_EQ(turns[k - 1], 0) << "step " << k;

  // At rest within 1 degree short of -810 (orientation 270), with no snap onto it.
  const float left = restZ - 270;
  EXPECT_GT(left, 0.9f);
  EXPECT_LE(left, 1.0f + 1e-3f);
  EXPECT_FLOAT_EQ(Z(), restZ);
  // The glide ran from the orientation after step 151, read as an angle in (-360, 0], all the
  // way to -810: more than a full turn, not the short way to the same orientation.
  float glide = 0;
  for (int k = 152; k <= restStep; ++k) glide += turns[k - 1];
  float spin = 0;
  for (int k = 1; k <= 151; ++k) spin += turns[k - 1];
  const float glideFrom = -std::fmod(spin, 360.0f);
  // 367.2 degrees while speeding up, 101 × 14.4 at speed: 1821.6 in all, read as -21.6; then
  // 788.4 × 0.96^n first falls to 1 or less at n = 164 (0.98; 1.02 at 163).
  EXPECT_NEAR(glideFrom, -21.6, 0.01);
  EXPECT_EQ(restStep - 151, 164);
  EXPECT_NEAR(turns[151], 0.04 * (glideFrom + 810), 1e-2);  // the first glide step
  EXPECT_NEAR(glide, glideFrom - (-810 + left), 0.05);
  EXPECT_GT(glide, 360);
}

TEST_F(LuckyWheelTest, EndAngleStoresAClockwiseAngleBeyondTwoTurns) {
  struct Case {
    float value;
    float stored;
  } cases[] = {
      {30, -750}, {-30, -750}, {390, -750}, {0, -720}, {-0.0f, -720}, {360, -720}, {-360, -720},
      {90, -810}, {359.5f, -1079.5f}, {-765, -765}, {1e6f, -1000},  // 1e6 = 2777 × 360 + 280
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    wheel->EndAngle(c.value);
    EXPECT_FLOAT_EQ(wheel->EndAngle(), c.stored);
  }
}

TEST_F(LuckyWheelTest, NonFiniteEndAngleIsRefusedAndChangesNothing) {
  // A NaN (or infinite) end angle would leave the glide short of it for ever, and the wheel's
  // orientation NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  wheel->EndAngle(30);
  for (float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(wheel->EndAngle(bad), std::invalid_argument);
    EXPECT_FLOAT_EQ(wheel->EndAngle(), -750);
  }

  // A spin with such an angle is refused before it starts: the running one goes on unchanged.
  int calls = 0;
  wheel->SwitchStart(90, [&] { ++calls; });
  Run(50);
  EXPECT_THROW(wheel->SwitchStart(nan, [&] { calls += 100; }), std::invalid_argument);
  EXPECT_FLOAT_EQ(wheel->EndAngle(), -810);
  EXPECT_TRUE(wheel->IsInvoking("SwitchStopReady"));
  const std::vector<float> turns = Run(1);
  EXPECT_NEAR(turns[0], 14.4, 1e-3);  // still at full speed, not started again from 0
  Run(600);
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(Z(), 271, 0.1);
}

TEST_F(LuckyWheelTest, GetCurClockwiseAngleReadsTheWorldAngleAsAClockwiseTurn) {
  struct Case {
    float parent;  // the disc's parent turned about z
    float local;   // the disc turned about z under it
    float angle;
  } cases[] = {
      {0, 0, 0}, {0, 90, -270}, {0, 270, -90}, {0, 180, -180}, {0, 359, -1}, {0, -30, -30},
      {30, 60, -270},  // world, not local
  };
  auto& parent = Engine::GameObject::Create("parent").transform();
  disc->SetParent(&parent, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parent << " + " << c.local);
    parent.rotation(Engine::Quaternion::Euler(0, 0, c.parent));
    disc->localRotation(Engine::Quaternion::Euler(0, 0, c.local));
    const float angle = wheel->GetCurClockwiseAngle();
    EXPECT_NEAR(angle, c.angle, 1e-3);
    EXPECT_GT(angle, -360);
    EXPECT_LE(angle, 0);
  }
  disc->localRotation(Engine::Quaternion::identity());
  parent.rotation(Engine::Quaternion::identity());
  EXPECT_FALSE(std::signbit(wheel->GetCurClockwiseAngle()));  // 0, not -0
}

TEST_F(LuckyWheelTest, IdleWheelTurnsSlowlyClockwiseAndAStoppedOneStaysStill) {
  for (float turn : Run(10)) EXPECT_NEAR(turn, 30 * Step, 1e-4);  // a new wheel is idle

  int calls = 0;
  wheel->SwitchStart(90, [&] { ++calls; });
  Run(60);
  wheel->SwitchStop();
  EXPECT_EQ(calls, 1);
  for (float turn : Run(10)) EXPECT_EQ(turn, 0);
}

TEST_F(LuckyWheelTest, SwitchStopJumpsToTheEndAngleAndCancelsTheDelayedCall) {
  int calls = 0;
  wheel->SwitchStart(90, [&] { ++calls; });
  Run(60);  // 1.2 s into the spin
  wheel->SwitchStop();
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(Z(), 270, 1e-3);  // -810 exactly, at once
  EXPECT_FALSE(wheel->IsInvoking("SwitchStopReady"));
  // Past the 3 s at which SwitchStopReady was due: it never fires, so the wheel stays put.
  for (float turn : Run(250)) ASSERT_EQ(turn, 0);
  EXPECT_EQ(calls, 1);

  // Without a callback the spin ends silently.
  wheel->SwitchStart(180, nullptr);
  Run(10);
  wheel->SwitchStop();
  EXPECT_NEAR(Z(), 180, 1e-3);
  EXPECT_EQ(calls, 1);
}

TEST_F(LuckyWheelTest, SwitchStartDuringTheGlideStartsAfreshWithTheNewAngleAndCallback) {
  int first = 0, second = 0;
  wheel->SwitchStart(90, [&] { ++first; });
  const std::vector<float> spin = Run(160);  // the glide began with step 152
  ASSERT_GT(spin.back(), 14.4);
  wheel->SwitchStart(180, [&] { ++second; });
  const std::vector<float> turns = Run(3);
  // From standstill again: 720 × 0.02 × k °/s in step k of the new spin.
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(turns[k - 1], 720 * (k * Step) * Step, 1e-3) << "step " << k;
  Run(150);
  EXPECT_EQ(second, 0);  // the old delayed call was cancelled: the new spin keeps its 3 s
  Run(600);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_GT(Z() - 180, 0.9f);  // rests short of -900 by at most 1 degree
  EXPECT_LE(Z() - 180, 1.0f + 1e-3f);
}

TEST_F(LuckyWheelTest, ACallbackThatStartsANewSpinLeavesThatSpinWithoutACallback) {
  int first = 0, second = 0;
  std::string seen;
  // The callback replaces itself while it runs; what it holds must outlive that.
  const std::string label = "first spin's callback, still alive";
  wheel->SwitchStart(90, [&, label] {
    ++first;
    wheel->SwitchStart(180, [&] { ++second; });
    seen = label;
  });
  Run(800);  // two spins of about 6.3 s each
  EXPECT_EQ(first, 1);
  EXPECT_EQ(seen, label);
  // The new spin ran to its own end angle (-900), but its callback was cleared as the first
  // one returned.
  EXPECT_NEAR(Z(), 181, 0.1);
  for (float turn : Run(5)) EXPECT_EQ(turn, 0);
  EXPECT_EQ(second, 0);
}

TEST_F(LuckyWheelTest, SwitchNoneIdlesUntilTheDelayedCallThenTheSpinResumesAndEnds) {
  int calls = 0;
  wheel->SwitchStart(90, [&] { ++calls; });
  Run(75);  // 1.5 s into the spin
  wheel->SwitchNone();
  // Idle until the delayed call at 3 s: the spin's own time stands still meanwhile.
  for (float turn : Run(75)) EXPECT_NEAR(turn, 30 * Step, 1e-3);
  EXPECT_FALSE(wheel->IsInvoking("SwitchStopReady"));  // it has fired
  // Then full speed again until the spin's time, 1.5 s so far, passes 3 s: another 1.5 s
  // (76 steps, as 0.02 summed in floats falls just short of 3 after 75).
  const std::vector<float> turns = Run(700);
  int atSpeed = 0;
  while (atSpeed < static_cast<int>(turns.size()) && std::fabs(turns[atSpeed] - 14.4f) < 1e-3f) ++atSpeed;
  EXPECT_GE(atSpeed, 75);
  EXPECT_LE(atSpeed, 76);
  EXPECT_GT(turns[atSpeed], 14.4);  // the glide
  EXPECT_EQ(calls, 1);
  EXPECT_GT(Z() - 270, 0.9f);
  EXPECT_LE(Z() - 270, 1.0f + 1e-3f);
}

}  // namespace
