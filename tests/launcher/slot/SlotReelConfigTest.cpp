/*
 * Tests how a reel lays out its symbols and how it moves. Init takes the manager's settings over
 * and stacks the symbols around the middle one, and Play then moves the whole reel down by the
 * height of its second symbol along the start curve. The tests build reels with MakeReel, drive
 * time by hand with Step, and compare the positions with values worked out from the cells and the
 * symbol height. They also cover refused calls, moves without duration or curve, and cloned reels.
 */
#include "launcher/slot/SlotReelConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Tween.h"
#include "engine/core/Fields.h"
#include "engine/loop/Application.h"
#include "launcher/slot/SlotReelMgr.h"
#include "launcher/slot/Symbol.h"
#include "SlotFixture.h"

using namespace Engine;
using namespace Orvane;
using SlotTest::MakeUi;

namespace {

class SlotReelConfigTest : public SlotTest::SlotFixture {
 protected:
  // A reel object with one symbol per entry of `cells` (index 0 at the bottom), each placed off
  // the reel's axis so the layout has to put it back.
  SlotReelConfig& MakeReel(const std::vector<int32_t>& cells) {
    RectTransform& reel = MakeUi("reel");
    SlotReelConfig& config = *reel.gameObject().AddComponent<SlotReelConfig>();
    for (size_t i = 0; i < cells.size(); ++i) {
      RectTransform& rt = MakeUi(("symbol" + std::to_string(i)).c_str(), &reel);
      rt.localPosition({7, 9, 3});
      rt.sizeDelta({60, 10});
      Symbol& s = *rt.gameObject().AddComponent<Symbol>();
      // The references are set by hand, as AddComponent alone gives the symbol no rectangle or
      // cell count to be laid out with.
      s.rect = &rt;
      s.symbolMultpl = cells[i];
      // The order of this list decides the layout: index 0 is the lowest symbol.
      config.symbls.push_back(&s);
    }
    return config;
  }
  SlotReelMgr& MakeMgr(float symbolHeight) {
    SlotReelMgr& mgr = *GameObject::Create("mgr").AddComponent<SlotReelMgr>();
    mgr.symbolHeight = symbolHeight;
    return mgr;
  }
};

TEST_F(SlotReelConfigTest, InitStacksTheSymbolsAroundTheMiddleOne) {
  struct Case {
    const char* name;
    std::vector<int32_t> cells;
    float h;
    std::vector<float> y;
    std::vector<float> heights;
  };
  // The symbol at index n / 2 sits at y = 0. Going up, each y adds the height of the symbol below;
  // going down, each y subtracts the symbol's own height. For cells 2, 3, 1, 2, 1 at height 10,
  // index 2 is at 0, index 3 at 10, index 4 at 10 + 20 = 30, index 1 at -30 and index 0 at -30 -
  // 20 = -50.
  const Case cases[] = {
      {"a tall middle symbol", {1, 1, 2, 1, 1}, 100, {-200, -100, 0, 200, 300}, {100, 100, 200, 100, 100}},
      {"four equal symbols", {1, 1, 1, 1}, 50, {-100, -50, 0, 50}, {50, 50, 50, 50}},
      {"one symbol", {1}, 80, {0}, {80}},
      {"tall symbols below and above", {2, 3, 1, 2, 1}, 10, {-50, -30, 0, 10, 30}, {20, 30, 10, 20, 10}},
      {"two symbols", {3, 1}, 20, {-60, 0}, {60, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application::Reset();
    SlotReelConfig& reel = MakeReel(c.cells);
    reel.reelMgr = &MakeMgr(c.h);
    reel.transform().localPosition({5, 6, 0});

    reel.Init();

    for (size_t i = 0; i < c.cells.size(); ++i) {
      SCOPED_TRACE("symbol " + std::to_string(i));
      Symbol& s = *reel.symbls[i];
      // MakeReel put the symbol at (7, 9, 3), so x and z show that the layout replaces the whole
      // position and not just y.
      EXPECT_EQ(s.LocalPosition(), (Vector3{0, c.y[i], 0}));
      EXPECT_FLOAT_EQ(s.rect->rect().height, c.heights[i]);
      EXPECT_FLOAT_EQ(s.rect->rect().width, 60);
    }
    EXPECT_EQ(reel.transform().localPosition(), (Vector3{5, 6, 0})) << "Init does not move the reel";
  }
}

TEST_F(SlotReelConfigTest, InitTakesTheManagersSettingsOver) {
  SlotReelConfig& reel = MakeReel({1, 1, 1});
  SlotReelMgr& mgr = MakeMgr(120);
  mgr.symbolWidth = 90;
  mgr.startSpeed = 0.3f;
  mgr.loopSpeed = 0.05f;
  mgr.endSpeed = 0.4f;
  mgr.startCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, 1));
  mgr.loopCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 2, 1));
  mgr.wild3Curve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 3, 1));
  auto endCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 1, 1, 0));
  // Set on the reel itself, so the last check can tell whether Init leaves it in place.
  reel.endCurve = endCurve;
  reel.reelMgr = &mgr;

  reel.Init();

  EXPECT_FLOAT_EQ(reel.symbolHeight, 120);
  EXPECT_FLOAT_EQ(reel.symbolWidth, 90);
  EXPECT_FLOAT_EQ(reel.startSpeed, 0.3f);
  EXPECT_FLOAT_EQ(reel.loopSpeed, 0.05f);
  EXPECT_FLOAT_EQ(reel.endSpeed, 0.4f);
  EXPECT_EQ(reel.startCurve, mgr.startCurve) << "the curves are shared, not copied";
  EXPECT_EQ(reel.loopCurve, mgr.loopCurve);
  EXPECT_EQ(reel.wild3Curve, mgr.wild3Curve);
  EXPECT_EQ(reel.endCurve, endCurve) << "the manager has no end curve";
}

TEST_F(SlotReelConfigTest, InitIsRefusedBeforeAnythingIsCopied) {
  // This reel has symbols but no manager. The second symbol gets a position of its own, which must
  // survive the refused call.
  SlotReelConfig& missing = MakeReel({1, 1});
  missing.symbls[1]->transform().localPosition({1, 2, 3});
  EXPECT_THROW(missing.Init(), MissingReferenceError);
  EXPECT_EQ(missing.symbls[1]->LocalPosition(), (Vector3{1, 2, 3}));

  SlotReelConfig& empty = MakeReel({});
  SlotReelMgr& mgr = MakeMgr(100);
  mgr.startSpeed = 2;
  empty.reelMgr = &mgr;
  EXPECT_THROW(empty.Init(), std::out_of_range);
  // The manager is valid and offers 100 and 2, so the zeros show that the empty symbol list is
  // noticed before the settings are copied.
  EXPECT_FLOAT_EQ(empty.symbolHeight, 0);
  EXPECT_FLOAT_EQ(empty.startSpeed, 0);
}

// The reel's local y, sampled each frame, against the start curve at (t / startSpeed) × the time
// of its last key, times d = -(cells of the second symbol × symbolHeight).
TEST_F(SlotReelConfigTest, PlayMovesTheReelDownOneSymbolAlongTheStartCurve) {
  struct Case {
    const char* name;
    AnimationCurve curve;
    float endFraction;  // the curve's value at its last key
  };
  const Case cases[] = {
      {"eased, last key at 2 with value 1", AnimationCurve::EaseInOut(0, 0, 2, 1), 1},
      {"overshooting", AnimationCurve{{0, 0, 0, 3}, {0.6f, 1.2f, 0, 0}, {1, 1, 0, 0}}, 1},
      {"ending halfway", AnimationCurve::Linear(0, 0, 1, 0.5f), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application::Reset();
    // Chosen again after the reset, because the samples below rely on each Step advancing the time
    // by exactly 0.1.
    Application::UseManualClock();
    SlotReelConfig& reel = MakeReel({1, 2, 1});
    SlotReelMgr& mgr = MakeMgr(100);
    mgr.startSpeed = 0.5f;
    mgr.startCurve = std::make_shared<AnimationCurve>(c.curve);
    reel.reelMgr = &mgr;
    reel.Init();
    // Moved after Init to start at 40, so the test sees that the move is relative to where the
    // reel stands.
    reel.transform().localPosition({0, 40, 0});
    // The second symbol has 2 cells of height 100, and downwards is negative.
    const float d = -200;

    reel.Play();

    for (int frame = 1; frame <= 8; ++frame) {
      Application::Step(0.1);
      // The time stops at startSpeed, which is the duration of the move; frames 6 to 8 check that
      // the reel then stays put. For the curve ending halfway, frame 2 gives 0.2 / 0.5 = 0.4, a
      // curve value of 0.2 and y = 40 - 40 = 0.
      float t = std::min(frame * 0.1f, 0.5f);
      float expected = 40 + d * c.curve.Evaluate(t / 0.5f * c.curve.lastKeyTime());
      EXPECT_NEAR(reel.transform().localPosition().y, expected, 1e-3) << "at t = " << frame * 0.1f;
    }
    EXPECT_FLOAT_EQ(reel.transform().localPosition().y, 40 + d * c.endFraction);
    EXPECT_EQ(Tween::activeCount(), 0u) << "the move runs once and is not kept";
    // The symbols ride along with the reel; their own layout stays.
    EXPECT_EQ(reel.symbls[1]->LocalPosition(), (Vector3{0, 0, 0}));
  }
}

TEST_F(SlotReelConfigTest, PlayBeforeInitUsesTheReelsOwnSettings) {
  SlotReelConfig& reel = MakeReel({1, 1});
  // Play reads the reel's own fields, so it works without a manager when they are filled in
  // directly.
  reel.symbolHeight = 30;
  reel.startSpeed = 0.2f;
  reel.startCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, 1));
  reel.Play();
  Application::StepFrames(3, 0.1);
  // Three frames of 0.1 outlast the duration of 0.2, so the reel has landed: 1 cell × 30
  // downwards.
  EXPECT_FLOAT_EQ(reel.transform().localPosition().y, -30);

  SlotReelConfig& flat = MakeReel({1, 1});
  flat.startSpeed = 0.2f;
  flat.startCurve = reel.startCurve;
  flat.Play();  // a height of 0 gives no movement
  Application::StepFrames(3, 0.1);
  EXPECT_FLOAT_EQ(flat.transform().localPosition().y, 0);
}

TEST_F(SlotReelConfigTest, PlayWithFewerThanTwoSymbolsIsRefused) {
  for (const std::vector<int32_t>& cells : {std::vector<int32_t>{}, std::vector<int32_t>{1}}) {
    SlotReelConfig& reel = MakeReel(cells);
    reel.symbolHeight = 100;
    reel.startSpeed = 0.5f;
    reel.startCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, 1));
    // The distance comes from the second symbol, so one symbol is not enough. Height, duration and
    // curve are all valid here, which leaves the count as the sole reason for the refusal.
    EXPECT_THROW(reel.Play(), std::out_of_range);
    EXPECT_EQ(Tween::activeCount(), 0u);
  }
}

TEST_F(SlotReelConfigTest, PlayWithoutDurationLandsAtOnce) {
  for (float speed : {0.0f, -1.0f}) {
    SCOPED_TRACE("startSpeed " + std::to_string(speed));
    SlotReelConfig& reel = MakeReel({1, 2});
    reel.symbolHeight = 50;
    reel.startSpeed = speed;
    // The last key lies at time 2 with value 0.5, so landing means half the distance of 2 × 50,
    // from 10 to -40.
    reel.startCurve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 2, 0.5f));
    reel.transform().localPosition({0, 10, 0});
    reel.Play();
    EXPECT_FLOAT_EQ(reel.transform().localPosition().y, 10 - 100 * 0.5f) << "landed before any frame";
    EXPECT_EQ(Tween::activeCount(), 0u);
    Application::Step(0.1);
    EXPECT_FLOAT_EQ(reel.transform().localPosition().y, -40);
  }
}

TEST_F(SlotReelConfigTest, PlayWithAStartCurveWithoutKeysMovesNothing) {
  for (bool none : {false, true}) {
    SCOPED_TRACE(none ? "no curve" : "a curve without keys");
    SlotReelConfig& reel = MakeReel({1, 1});
    reel.symbolHeight = 100;
    reel.startSpeed = 0.5f;
    // Both forms of having no keys are accepted quietly, in contrast to missing symbols, which
    // throw.
    reel.startCurve = none ? nullptr : std::make_shared<AnimationCurve>();
    reel.transform().localPosition({0, 10, 0});
    reel.Play();
    EXPECT_EQ(Tween::activeCount(), 0u) << "no move is started";
    Application::StepFrames(10, 0.1);
    EXPECT_FLOAT_EQ(reel.transform().localPosition().y, 10);
  }
}

TEST_F(SlotReelConfigTest, AClonedReelRefersToItsOwnSymbolsAndKeepsItsSettings) {
  SlotReelConfig& reel = MakeReel({1, 2});
  // The manager lies outside the reel's hierarchy, whereas the symbols are its children; cloning
  // treats the two kinds of reference differently.
  SlotReelMgr& mgr = MakeMgr(40);
  reel.reelMgr = &mgr;
  reel.startSpeed = 0.25f;
  reel.index = 3;
  reel.startCurve = std::make_shared<AnimationCurve>(AnimationCurve::EaseInOut(0, 0, 1, 1));
  reel.symbls[1]->symbolId = "wild";

  SlotReelConfig& copy = Instantiate(reel);

  ASSERT_EQ(copy.symbls.size(), 2u);
  // The copy's list must point at the copy's own children. Still pointing at the original's
  // symbols, a later Init of the copy would rearrange the original.
  EXPECT_EQ(&copy.symbls[0]->gameObject(), &copy.transform().Find("symbol0")->gameObject());
  EXPECT_EQ(copy.symbls[1]->symbolMultpl, 2);
  EXPECT_EQ(copy.symbls[1]->symbolId, "wild");
  EXPECT_EQ(copy.symbls[1]->rect.Get(), &copy.symbls[1]->transform());
  EXPECT_EQ(copy.reelMgr.Get(), &mgr) << "a reference outside the reel is kept";
  // Checked before Init below, which would replace this value with the manager's.
  EXPECT_FLOAT_EQ(copy.startSpeed, 0.25f);
  EXPECT_EQ(copy.index, 3);
  ASSERT_TRUE(copy.startCurve);
  // Compared by value, so the check does not depend on whether the two reels share one curve
  // object.
  EXPECT_EQ(*copy.startCurve, *reel.startCurve);
  EXPECT_EQ(copy.loopCurve, nullptr);

  copy.Init();
  EXPECT_EQ(copy.symbls[1]->LocalPosition(), (Vector3{0, 0, 0}));
  // With two symbols the middle index is 1, so index 0 goes one cell of 40 below it.
  EXPECT_EQ(copy.symbls[0]->LocalPosition(), (Vector3{0, -40, 0}));
  EXPECT_EQ(reel.symbls[0]->LocalPosition(), (Vector3{7, 9, 3})) << "the original is not laid out";
}

}  // namespace
