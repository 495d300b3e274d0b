/*
 * Checks FlyTool, which moves its object from one point to another in a given time and then calls
 * back. Flights are tweens advanced by Application::Step, so a test starts one, lets frames pass
 * through Run and reads the place through At. The tool holds only the flight started last:
 * CancelFly, CompleteFly and disabling act on that one, while earlier flights run on. Tweens live
 * in static state, so the fixture kills them before and after each test.
 */
#include "launcher/widgets/FlyTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/anim/Random.h"
#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Orvane::FlyTool;

namespace {

class FlyToolTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Tween::KillAll();
    tool = GameObject::Create("flyer").AddComponent<FlyTool>();
  }
  void TearDown() override {
    Tween::KillAll();
    EngineFixture::TearDown();
  }

  // Runs `seconds` of frames of `step` seconds each.
  static void Run(double seconds, double step = 0.05) {
    // Rounded, not cut off: 0.3 / 0.1 comes out just below 3 in doubles, and a plain cast would
    // lose a frame.
    Application::StepFrames(static_cast<int>(std::lround(seconds / step)), step);
  }
  Vector3 At() const { return tool->transform().position(); }
  // A callback that counts its calls.
  std::function<void()> Count(int& calls) {
    // The counter is held by reference, so it has to live as long as the flight may still
    // complete.
    return [&calls] { ++calls; };
  }
  static Transform& Marker(const char* name, Vector3 at) {
    Transform& t = GameObject::Create(name).transform();
    t.position(at);
    return t;
  }

  FlyTool* tool = nullptr;
  // The x values of a and b must differ, since tests divide by b.x - a.x to get the progress.
  const Vector3 a{1, 2, 3};
  const Vector3 b{5, -2, 3};
};

void ExpectNear(Vector3 got, Vector3 want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << "x";
  EXPECT_NEAR(got.y, want.y, tolerance) << "y";
  EXPECT_NEAR(got.z, want.z, tolerance) << "z";
}

TEST_F(FlyToolTest, FlyPosStartsAtOnceStaysOnTheSegmentAndArrivesExactlyOnce) {
  int calls = 0;
  tool->FlyPos(a, b, 1, Count(calls));
  EXPECT_EQ(At(), a);
  // These 19 frames reach 0.95 s of the 1 s flight; the step after the loop completes it.
  for (int frame = 1; frame < 20; ++frame) {
    Application::Step(0.05);
    // On the segment: the offset from a is a multiple in [0, 1] of b - a, in every axis.
    Vector3 d = At() - a;
    // Progress is taken from x alone; the comparison below then holds y and z to the same
    // fraction.
    float p = d.x / (b.x - a.x);
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 1.0f);
    ExpectNear(At(), a + (b - a) * p);
    EXPECT_EQ(calls, 0);
  }
  Application::Step(0.05);
  // Compared without a tolerance, because completion puts the object on the end point itself.
  EXPECT_EQ(At(), b);
  EXPECT_EQ(calls, 1);
  Run(1);
  EXPECT_EQ(At(), b);
  EXPECT_EQ(calls, 1);
}

// Progress of circular ease-in-out at t = 0.1 ... 0.9, worked out from
// p = (1 - sqrt(1 - (2t)^2)) / 2 below t = 0.5 and (1 + sqrt(1 - (2 - 2t)^2)) / 2 from there.
constexpr double InOutCircAtTenths[] = {0.010102051, 0.041742431, 0.1, 0.2, 0.5, 0.8, 0.9, 0.958257569, 0.989897949};

TEST_F(FlyToolTest, TheDefaultEaseIsCircularInOutAndLinearMovesAtConstantSpeed) {
  EXPECT_EQ(tool->ease, Ease::InOutCirc);
  tool->FlyPos(a, b, 1, nullptr);
  // Entry k is the progress after k tenths, with 0 in front for the start.
  std::vector<float> progress{0};
  for (double expected : InOutCircAtTenths) {
    Application::Step(0.1);
    progress.push_back((At().x - a.x) / (b.x - a.x));
    EXPECT_NEAR(progress.back(), expected, 1e-5) << "at t = " << progress.size() - 1 << "/10";
  }
  Application::Step(0.1);
  progress.push_back((At().x - a.x) / (b.x - a.x));
  EXPECT_EQ(progress.back(), 1.0f);
  // The first and last tenths are much slower than the middle ones.
  const float first = progress[1] - progress[0], middle = progress[5] - progress[4], last = progress[10] - progress[9];
  // By the table, the fifth tenth covers 0.5 - 0.2 = 0.3 and the first about 0.0101, a ratio near
  // 30.
  EXPECT_GT(middle, 20 * first);
  EXPECT_GT(middle, 20 * last);

  tool->ease = Ease::Linear;
  tool->FlyPos(a, b, 1, nullptr);
  for (int tenth = 1; tenth <= 10; ++tenth) {
    Application::Step(0.1);
    ExpectNear(At(), a + (b - a) * (tenth / 10.0f));
  }
}

TEST_F(FlyToolTest, FlyLocalPosMovesInTheParentsSpace) {
  Transform& parent = Marker("parent", {10, 0, 0});
  parent.localScale({2, 2, 2});
  tool->transform().SetParent(&parent, false);
  tool->ease = Ease::Linear;
  int calls = 0;
  // The parent sits at x = 10 with scale 2, so world x is 10 + 2 × local x: 11 half way and 12 at
  // the end.
  tool->FlyLocalPos({0, 0, 0}, {1, 1, 0}, 1, Count(calls));
  EXPECT_EQ(tool->transform().localPosition(), (Vector3{0, 0, 0}));
  EXPECT_EQ(At(), (Vector3{10, 0, 0}));
  Run(0.5);
  ExpectNear(tool->transform().localPosition(), {0.5f, 0.5f, 0});
  ExpectNear(At(), {11, 1, 0});
  Run(0.5);
  EXPECT_EQ(tool->transform().localPosition(), (Vector3{1, 1, 0}));
  ExpectNear(At(), {12, 2, 0});
  EXPECT_EQ(calls, 1);
}

TEST_F(FlyToolTest, FlyTFHeadsForWhereTheTargetWasAndSnapsToWhereItIs) {
  Transform& start = Marker("start", {-1, -1, 0});
  Transform& tar = Marker("tar", {3, 3, 0});
  tool->ease = Ease::Linear;
  int calls = 0;
  tool->FlyTF(start, tar, 1, [&] {
    ++calls;
    EXPECT_EQ(At(), (Vector3{7, 0, 0}));  // placed before the callback
  });
  EXPECT_EQ(At(), (Vector3{-1, -1, 0}));
  Run(0.5);
  // The path was fixed at the start, so at 0.75 s x is -1 + 4 × 0.75 = 2, as if the target had not
  // moved. Only the completion reads its new place.
  tar.position({7, 0, 0});
  ExpectNear(At(), {1, 1, 0});
  Run(0.25);
  ExpectNear(At(), {2, 2, 0});  // still towards (3, 3, 0)
  Run(0.25);
  EXPECT_EQ(At(), (Vector3{7, 0, 0}));
  EXPECT_EQ(calls, 1);
}

// A target destroyed before the flight completes: the completion snaps to where it was last seen
// and still calls back, instead of failing on the missing target.
TEST_F(FlyToolTest, FlyTFWhoseTargetIsDestroyedSnapsToItsLastKnownPosition) {
  Transform& start = Marker("start", {0, 0, 0});
  Transform& tar = Marker("tar", {4, 0, 0});
  int calls = 0;
  tool->FlyTF(start, tar, 1, Count(calls));
  Run(0.5);
  // Frames must follow this move before the target goes, as the remembered position is refreshed
  // by updates.
  tar.position({4, 6, 0});
  Run(0.1);  // an update sees it there
  DestroyImmediate(tar.gameObject());
  Run(0.4);
  EXPECT_EQ(At(), (Vector3{4, 6, 0}));
  EXPECT_EQ(calls, 1);

  // Completed early, the same.
  Transform& tar2 = Marker("tar2", {-3, 1, 0});
  // This target never moves, so its last known position is the one it had at the start of the
  // flight.
  tool->FlyTF(start, tar2, 1, Count(calls));
  Run(0.2);
  DestroyImmediate(tar2.gameObject());
  tool->CompleteFly();
  EXPECT_EQ(At(), (Vector3{-3, 1, 0}));
  EXPECT_EQ(calls, 2);
}

TEST_F(FlyToolTest, FlyTFRandomEndsUpAndRightOfTheTargetByTheDrawnOffsets) {
  Transform& start = Marker("start", {0, 0, 0});
  Transform& tar = Marker("tar", {2, -1, 5});
  Random::InitState(7);
  // A copy of the generator: it yields the numbers the tool is about to draw without advancing the
  // shared one. The seed must be set before the copy, and the draws must keep the tool's order.
  RandomGenerator replay = Random::generator();
  const float dx = replay.Range(0.0f, 370.0f) / 100.0f;  // x is drawn first
  const float dy = replay.Range(0.0f, 480.0f) / 100.0f;
  int calls = 0;
  tool->FlyTFRandom(start, tar, 1, Count(calls));
  EXPECT_EQ(At(), (Vector3{0, 0, 0}));
  Run(1);
  EXPECT_EQ(At(), (tar.position() + Vector3{dx, dy, 0}));
  EXPECT_EQ(calls, 1);

  // Start values beyond the opposite ends of the range, so the first draw replaces them all.
  float minX = 10, maxX = -10, minY = 10, maxY = -10;
  for (int i = 0; i < 500; ++i) {
    tool->FlyTFRandom(start, tar, 1, nullptr);
    // Completing at once takes each flight to its end without any frames.
    tool->CompleteFly();
    Vector3 end = At();
    // The target is at (2, -1, 5) and the offsets reach 3.7 and 4.8, so x ends in 2 to 5.7 and y
    // in -1 to 3.8, while z stays 5.
    EXPECT_GE(end.x, 2.0f);
    EXPECT_LE(end.x, 5.7f);
    EXPECT_GE(end.y, -1.0f);
    EXPECT_LE(end.y, 3.8f);
    EXPECT_EQ(end.z, 5.0f);
    minX = std::min(minX, end.x), maxX = std::max(maxX, end.x);
    minY = std::min(minY, end.y), maxY = std::max(maxY, end.y);
  }
  // The draws spread over the whole rectangle.
  EXPECT_LT(minX, 2.2f);
  EXPECT_GT(maxX, 5.5f);
  EXPECT_LT(minY, -0.8f);
  EXPECT_GT(maxY, 3.6f);
}

TEST_F(FlyToolTest, AbsentTransformsAreRefusedAndStartNoFlight) {
  Transform& tar = Marker("tar", {1, 1, 0});
  Transform& gone = Marker("gone", {0, 0, 0});
  // Taken while the object still exists. Once it is destroyed, `gone` dangles and only this
  // reference may be used.
  Ref<Transform> goneRef(gone);
  DestroyImmediate(gone.gameObject());
  tool->transform().position({9, 9, 9});
  int calls = 0;
  EXPECT_THROW(tool->FlyTF(nullptr, tar, 1, Count(calls)), std::invalid_argument);
  EXPECT_THROW(tool->FlyTF(tar, nullptr, 1, Count(calls)), std::invalid_argument);
  EXPECT_THROW(tool->FlyTFRandom(nullptr, tar, 1, Count(calls)), std::invalid_argument);
  EXPECT_THROW(tool->FlyTFRandom(tar, goneRef, 1, Count(calls)), std::invalid_argument);
  EXPECT_EQ(Tween::activeCount(), 0u);
  // Refusal comes before the object is put at the start, so it has not moved.
  EXPECT_EQ(At(), (Vector3{9, 9, 9}));
  Run(1);
  EXPECT_EQ(calls, 0);
}

TEST_F(FlyToolTest, CompleteFlyHalfWaySnapsAndCallsBackOnceThenNothingMoves) {
  int calls = 0;
  tool->FlyPos(a, b, 1, Count(calls));
  Run(0.5);
  tool->CompleteFly();
  EXPECT_EQ(At(), b);
  EXPECT_EQ(calls, 1);
  // Moved by hand so that a tween still running would show by pulling the object away.
  tool->transform().position({0, 0, 0});
  Run(1);
  EXPECT_EQ(At(), (Vector3{0, 0, 0}));
  EXPECT_EQ(calls, 1);
  tool->CompleteFly();  // the tool holds nothing now
  EXPECT_EQ(calls, 1);
}

TEST_F(FlyToolTest, CompleteFlyAfterArrivalDoesNotSnapOrCallBackAgain) {
  int calls = 0;
  tool->FlyPos(a, b, 0.5f, Count(calls));
  Run(0.5);
  ASSERT_EQ(calls, 1);
  // Put back at the start, because a second snap to b could not be seen from b.
  tool->transform().position(a);
  tool->CompleteFly();
  EXPECT_EQ(At(), a);
  EXPECT_EQ(calls, 1);
}

TEST_F(FlyToolTest, CancelOrDisableHalfWayLeavesTheObjectWhereItIs) {
  enum class Stop { Cancel, Disable, Deactivate };
  for (Stop stop : {Stop::Cancel, Stop::Disable, Stop::Deactivate}) {
    SCOPED_TRACE(static_cast<int>(stop));
    // The rounds share one tool, so this undoes the stop of the round before.
    tool->gameObject().SetActive(true);
    tool->enabled(true);
    int calls = 0;
    tool->FlyPos(a, b, 1, Count(calls));
    Run(0.5);
    const Vector3 mid = At();
    EXPECT_NE(mid, a);
    EXPECT_NE(mid, b);
    switch (stop) {
      case Stop::Cancel: tool->CancelFly(); break;
      case Stop::Disable: tool->enabled(false); break;
      case Stop::Deactivate: tool->gameObject().SetActive(false); break;
    }
    Run(1);
    EXPECT_EQ(At(), mid);
    EXPECT_EQ(calls, 0);
    tool->CompleteFly();  // nothing is held any more
    EXPECT_EQ(At(), mid);
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(FlyToolTest, CancelAndCompleteWithoutAFlightDoNothing) {
  tool->transform().position(a);
  tool->CancelFly();
  tool->CompleteFly();
  EXPECT_EQ(At(), a);
}

TEST_F(FlyToolTest, TwoFlightsBothRunAndCancelStopsOnlyTheSecond) {
  int first = 0, second = 0;
  tool->ease = Ease::Linear;
  tool->FlyPos(a, b, 1, Count(first));
  Run(0.5);
  tool->FlyPos({0, 0, 0}, {0, 10, 0}, 1, Count(second));
  Run(0.25);
  // The tool holds the second flight only. The first has 0.25 s left and reaches b by itself.
  tool->CancelFly();
  Run(0.25);
  EXPECT_EQ(At(), b);  // the first flight's own snap
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  Run(1);
  EXPECT_EQ(second, 0);

  // Left alone, both arrive, each with its own callback; the later one writes last.
  tool->FlyPos(a, b, 1, Count(first));
  Run(0.5);
  tool->FlyPos({0, 0, 0}, {0, 10, 0}, 1, Count(second));
  Run(0.5);
  // The count goes on from the first half of the test, so 2 means one more arrival. The second
  // flight still has 0.5 s to go.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  Run(0.5);
  EXPECT_EQ(At(), (Vector3{0, 10, 0}));
  EXPECT_EQ(second, 1);
}

TEST_F(FlyToolTest, ACompletionMayChainTheNextFlightOnTheSameTool) {
  int arrivals = 0;
  const Vector3 c{0, 0, 9};
  // By arrival.
  tool->FlyPos(a, b, 0.5f, [&] {
    ++arrivals;
    tool->FlyPos(b, c, 0.5f, [&] { ++arrivals; });
  });
  Run(0.5);
  EXPECT_EQ(arrivals, 1);
  // The chained flight starts from b and has not advanced yet.
  EXPECT_EQ(At(), b);
  Run(0.5);
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(At(), c);

  // By CompleteFly: the flight the callback starts is the one the tool keeps.
  arrivals = 0;
  tool->FlyPos(a, b, 1, [&] {
    ++arrivals;
    tool->FlyPos(b, c, 1, [&] { ++arrivals; });
  });
  Run(0.5);
  // The tool has to let go of the old flight before it calls back. If it did so afterwards, it
  // would lose the flight the callback has just started, and the second CompleteFly below would do
  // nothing.
  tool->CompleteFly();
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(At(), b);
  Run(0.5);
  const Vector3 mid = At();
  EXPECT_NE(mid, b);
  EXPECT_NE(mid, c);
  tool->CompleteFly();  // completes the chained flight
  EXPECT_EQ(At(), c);
  EXPECT_EQ(arrivals, 2);
}

// A time of 0 or less completes at the first advance, once; a time that is not finite would never
// (or at once, by accident) complete and is refused.
TEST_F(FlyToolTest, FlightTimes) {
  for (float time : {0.0f, -1.0f}) {
    SCOPED_TRACE(time);
    int calls = 0;
    tool->FlyPos(a, b, time, Count(calls));
    EXPECT_EQ(At(), a);
    // Even with no time to fly, the callback waits for a frame and is not made inside FlyPos.
    EXPECT_EQ(calls, 0);
    Application::Step(0.02);
    EXPECT_EQ(At(), b);
    EXPECT_EQ(calls, 1);
    Run(1);
    EXPECT_EQ(calls, 1);
  }

  int held = 0;
  // A good flight is held while the bad calls are made, so that a refused call which replaced or
  // stopped it would be noticed.
  tool->FlyPos(a, b, 1, Count(held));
  Run(0.5);
  const Vector3 mid = At();
  int calls = 0;
  for (float time : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(time);
    EXPECT_THROW(tool->FlyPos({0, 0, 0}, {1, 1, 1}, time, Count(calls)), std::invalid_argument);
    EXPECT_THROW(tool->FlyLocalPos({0, 0, 0}, {1, 1, 1}, time, Count(calls)), std::invalid_argument);
    // The tool's own transform serves as start and target, so that only the time can be the reason
    // for the refusal.
    EXPECT_THROW(tool->FlyTF(tool->transform(), tool->transform(), time, Count(calls)), std::invalid_argument);
    EXPECT_THROW(tool->FlyTFRandom(tool->transform(), tool->transform(), time, Count(calls)), std::invalid_argument);
    EXPECT_EQ(At(), mid);
    EXPECT_EQ(Tween::activeCount(), 1u);
  }
  tool->CancelFly();  // the flight held before the refused calls is still the one held
  Run(1);
  EXPECT_EQ(At(), mid);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(calls, 0);
}

// Disabling stops the held flight; an earlier one still under way ends with the object's transform.
TEST_F(FlyToolTest, AnObjectDestroyedInFlightEndsEveryFlightSilently) {
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    FlyTool* flyer = GameObject::Create("flyer").AddComponent<FlyTool>();
    int calls = 0;
    flyer->FlyPos(a, b, 1, Count(calls));
    Run(0.25);
    // Now there are two flights: this one is held, and the earlier one is no longer under the
    // tool's control.
    flyer->FlyPos(b, a, 1, Count(calls));
    Run(0.25);
    // `flyer` must not be used after this; the checks read only the counter and the number of
    // tweens.
    if (immediate) DestroyImmediate(flyer->gameObject());
    else Destroy(flyer->gameObject());
    Run(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Tween::activeCount(), 0u);
  }
}

TEST_F(FlyToolTest, IsMadeByNameAndClonesItsEase) {
  EXPECT_TRUE(ComponentRegistry::Has("FlyTool"));
  // A value other than the default InOutCirc, so that a clone with a fresh default would fail.
  tool->ease = Ease::OutBounce;
  FlyTool& copy = Instantiate(*tool);
  EXPECT_EQ(copy.ease, Ease::OutBounce);
}

}  // namespace
