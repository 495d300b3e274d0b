/*
 * Checks how SkelecionGraphicUtil drives a skeletal graphic's animation tracks and flies its label
 * to a counter. The base fixture records log entries and builds a symbol root with a graphic below
 * it; tests then call the utility and read the tracks back through State and On. FlyPosTest
 * extends that fixture with an object holding both the label and the fly tool, and steps the
 * engine clock to move the flight along. Components the utility looks up for itself must exist
 * before it is added.
 */
#include "launcher/widgets/SkelecionGraphicUtil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonTestFiles.h"
#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Orvane::FlyTool;
using Orvane::SkelecionGraphicUtil;

namespace {

class SkelecionGraphicUtilTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Tweens outlive the objects of a single test, so they are cleared on both sides: a leftover
    // flight could otherwise call back into a test that has ended.
    Tween::KillAll();
    sink = Log::AddSink([this](const LogEntry& entry) { logged.push_back(entry); });
  }
  void TearDown() override {
    // The sink's lambda captures this fixture, so it has to go before the fixture is destroyed.
    Log::RemoveSink(sink);
    Tween::KillAll();
    EngineFixture::TearDown();
  }

  static GameObject& Ui(const char* name, GameObject* parent = nullptr) {
    GameObject& object = GameObject::Create(name, GameObject::Kind::UI);
    if (parent) object.transform().SetParent(&parent->transform(), false);
    return object;
  }
  // A symbol root with a skeletal graphic showing `data`, and the utility on the root.
  SkelecionGraphicUtil& Animated(std::shared_ptr<SkeletonData> data) {
    // Each call makes a new symbol and points graphic at the newest one, so State and On read that
    // one from then on. They need a call to this first, as graphic starts out null.
    GameObject& root = Ui("symbol");
    GameObject& spine = Ui("spine", &root);
    graphic = spine.AddComponent<SkeletonGraphic>();
    graphic->skeletonData(std::move(data));
    auto* util = root.AddComponent<SkelecionGraphicUtil>();
    util->skelecionGraphic = graphic;
    return *util;
  }
  AnimationState& State() { return graphic->animationState(); }
  std::string On(int track) {
    auto entry = State().GetCurrent(track);
    return entry ? entry->animationName() : "";
  }
  // rig.gltf cut down to its first `count` animations.
  static std::shared_ptr<SkeletonData> RigWith(size_t count) {
    nlohmann::json gltf = nlohmann::json::parse(SkeletonTest::ReadBytes(SkeletonTest::Fixture("rig.gltf")));
    // Count must not exceed the number of animations in the file, or the erase would start past
    // the end. With a count of 2, the entries from index 2 onward go.
    gltf["animations"].erase(gltf["animations"].begin() + static_cast<std::ptrdiff_t>(count), gltf["animations"].end());
    std::string text = gltf.dump();
    auto loaded = SkeletonData::Load(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "rig");
    // A fatal ASSERT can't be used in a function that returns a value, so a failed load is
    // reported here and null is returned.
    EXPECT_TRUE(loaded) << loaded.error;
    return loaded ? *loaded : nullptr;
  }
  size_t ErrorLines() const {
    size_t n = 0;
    for (const LogEntry& e : logged) n += e.type == LogType::Error || e.type == LogType::Exception;
    return n;
  }

  SkeletonGraphic* graphic = nullptr;
  std::vector<LogEntry> logged;
  int sink = 0;
};

TEST_F(SkelecionGraphicUtilTest, PlaySpineAnimationLoopsOnTrackOneAndLeavesTheOthers) {
  SkelecionGraphicUtil& util = Animated(SkeletonTest::Rig());
  auto base = State().SetAnimation(0, "slide", true);
  util.PlaySpineAnimation("turn");
  EXPECT_EQ(On(1), "turn");
  EXPECT_TRUE(State().GetCurrent(1)->loop);
  util.PlaySpineAnimation("wave");
  EXPECT_EQ(On(1), "wave");
  EXPECT_TRUE(State().GetCurrent(1)->loop);
  // Comparing the entry itself, not just its name, shows that track 0 was not restarted with the
  // same animation.
  EXPECT_EQ(State().GetCurrent(0), base);
  EXPECT_EQ(State().tracks(), (std::vector<int>{0, 1}));
  EXPECT_THROW(util.PlaySpineAnimation("missing"), std::invalid_argument);
  EXPECT_EQ(On(1), "wave");
}

TEST_F(SkelecionGraphicUtilTest, WithoutAGraphicPlaySpineAnimationOnlyLogs) {
  auto& util = *Ui("symbol").AddComponent<SkelecionGraphicUtil>();
  util.PlaySpineAnimation("turn");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "skelecionGraphic == null");
  EXPECT_EQ(logged[0].type, LogType::Log);
  util.PauseSpineAniamtion();
  util.PlayCurrent();
  // The count is still 1, so pausing and replaying without a graphic return without a message of
  // their own.
  EXPECT_EQ(logged.size(), 1u);
}

// Tracks 0 to N (N animations) return to the setup pose at once; track N + 1 plays on.
TEST_F(SkelecionGraphicUtilTest, PauseSpineAniamtionEmptiesOneTrackMoreThanTheSkeletonHasAnimations) {
  for (size_t animations : {size_t{2}, size_t{5}}) {
    SCOPED_TRACE(animations);
    SkelecionGraphicUtil& util = Animated(RigWith(animations));
    ASSERT_EQ(graphic->skeletonData()->animations().size(), animations);
    const int n = static_cast<int>(animations);
    // One track beyond those to be cleared is filled as well. With 2 animations, tracks 0 to 3
    // play, 0 to 2 are emptied and 3 survives, which pins the upper bound from both sides.
    for (int track = 0; track <= n + 1; ++track) State().SetAnimation(track, "slide", true);
    util.PauseSpineAniamtion();
    for (int track = 0; track <= n; ++track) EXPECT_EQ(State().GetCurrent(track), nullptr) << track;
    EXPECT_EQ(On(n + 1), "slide");
  }
}

TEST_F(SkelecionGraphicUtilTest, PlayCurrentPlaysTrackZerosAnimationOnceOnTrackOne) {
  SkelecionGraphicUtil& util = Animated(SkeletonTest::Rig());
  util.PlayCurrent();  // nothing on track 0: nothing happens
  EXPECT_TRUE(State().tracks().empty());

  auto base = State().SetAnimation(0, "blink", true);
  util.PlayCurrent();
  EXPECT_EQ(On(1), "blink");
  EXPECT_FALSE(State().GetCurrent(1)->loop);
  EXPECT_EQ(State().GetCurrent(0), base);
  EXPECT_TRUE(base->loop);

  // Track 0 fading out to nothing has no animation to copy.
  State().SetAnimation(1, "nod", true);
  // "nod" on track 1 is the marker: if the empty entry on track 0 were taken for an animation, it
  // would be replaced.
  State().SetEmptyAnimation(0, 0.5f);
  util.PlayCurrent();
  EXPECT_EQ(On(1), "nod");
}

// A graphic without skeleton data has no animations and no tracks to clear.
TEST_F(SkelecionGraphicUtilTest, AGraphicWithoutSkeletonDataCountsNoAnimations) {
  SkelecionGraphicUtil& util = Animated(nullptr);
  EXPECT_NO_THROW(util.PauseSpineAniamtion());
  EXPECT_NO_THROW(util.PlayCurrent());
  // Unlike a missing graphic, which is only logged, a graphic that has no skeleton data makes
  // playing by name throw.
  EXPECT_THROW(util.PlaySpineAnimation("slide"), MissingReferenceError);
}

TEST_F(SkelecionGraphicUtilTest, FindsItsLabelAndFlyToolOnItselfFirstThenOnActiveDescendants) {
  GameObject& root = Ui("symbol");
  GameObject& hidden = Ui("hidden", &root);
  hidden.AddComponent<TextLabel>();
  hidden.AddComponent<FlyTool>();
  // The inactive child comes first among the children, so a search that ignored the active state
  // would find its components instead of the deeper ones.
  hidden.SetActive(false);
  GameObject& shown = Ui("shown", &root);
  GameObject& deep = Ui("deep", &shown);
  auto* label = deep.AddComponent<TextLabel>();
  auto* childTool = deep.AddComponent<FlyTool>();
  auto& util = *root.AddComponent<SkelecionGraphicUtil>();
  EXPECT_EQ(util.times.Get(), label);
  EXPECT_EQ(util.flyTool.Get(), childTool);

  GameObject& other = Ui("other");
  // The child's tool is created before the parent's own, so creation order cannot explain why the
  // parent's is chosen.
  Ui("child", &other).AddComponent<FlyTool>();
  auto* ownTool = other.AddComponent<FlyTool>();
  auto& second = *other.AddComponent<SkelecionGraphicUtil>();
  EXPECT_EQ(second.flyTool.Get(), ownTool);
  EXPECT_EQ(second.times, nullptr);
  second.SetTimes("x2");  // no label: nothing happens
}

// The label carries the fly tool: it flies to the counter, then jumps back and goes blank.
class FlyPosTest : public SkelecionGraphicUtilTest {
 protected:
  void SetUp() override {
    SkelecionGraphicUtilTest::SetUp();
    root = &Ui("symbol");
    root->transform().position({100, 50, 0});
    labelObject = &Ui("times", root);
    label = labelObject->AddComponent<TextLabel>();
    tool = labelObject->AddComponent<FlyTool>();
    labelObject->transform().localPosition({0, 10, 0});
    // Added last, because the utility has found its label and fly tool by the time AddComponent
    // returns.
    util = root->AddComponent<SkelecionGraphicUtil>();
  }
  GameObject* root = nullptr;
  GameObject* labelObject = nullptr;
  TextLabel* label = nullptr;
  FlyTool* tool = nullptr;
  SkelecionGraphicUtil* util = nullptr;
  const Vector3 counter{-20, 300, 0};
};

TEST_F(FlyPosTest, FliesTheToolsObjectFromWhereItStandsThenResetsTheLabelBeforeTheCallback) {
  util->SetTimes("x5");
  EXPECT_EQ(label->text, "x5");
  int calls = 0;
  // The checks inside the callback prove the order: the label is already back at the local origin
  // and blank when the callback runs.
  util->FlyPos(counter, 0.5f, [&] {
    ++calls;
    EXPECT_EQ(label->transform().localPosition(), Vector3{});
    EXPECT_EQ(label->text, "");
  });
  // The root at (100, 50) plus the local offset (0, 10) gives the world position (100, 60).
  EXPECT_EQ(labelObject->transform().position(), (Vector3{100, 60, 0}));  // no jump at the start
  // Five frames of 0.05 s make 0.25 s, half of the flight, so the object must be at neither end.
  Application::StepFrames(5, 0.05);
  const Vector3 mid = labelObject->transform().position();
  EXPECT_NE(mid, (Vector3{100, 60, 0}));
  EXPECT_NE(mid, counter);
  EXPECT_EQ(label->text, "x5");
  EXPECT_EQ(calls, 0);
  Application::StepFrames(5, 0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(labelObject->transform().localPosition(), Vector3{});
  EXPECT_EQ(label->text, "");
  // Another 0.5 s shows that the callback does not fire a second time.
  Application::StepFrames(10, 0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ErrorLines(), 0u);
}

TEST_F(FlyPosTest, ACancelledFlightNeitherResetsTheLabelNorCallsBack) {
  util->SetTimes("x5");
  int calls = 0;
  util->FlyPos(counter, 0.5f, [&] { ++calls; });
  Application::StepFrames(5, 0.05);
  const Vector3 mid = labelObject->transform().position();
  tool->CancelFly();
  // Runs to 0.75 s in total, well past the 0.5 s at which the flight would have arrived.
  Application::StepFrames(10, 0.05);
  EXPECT_EQ(labelObject->transform().position(), mid);
  EXPECT_EQ(label->text, "x5");
  EXPECT_EQ(calls, 0);
}

// The arrival skips a missing label and calls back only when a callback was given.
TEST_F(FlyPosTest, TheArrivalToleratesAMissingLabelAndAMissingCallback) {
  // Only the label component goes; its object and the fly tool stay, so the flight still runs.
  // With no label to reset, the object remains at the counter.
  DestroyImmediate(*label);
  int calls = 0;
  util->FlyPos(counter, 0.5f, [&] { ++calls; });
  Application::StepFrames(10, 0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(labelObject->transform().position(), counter);

  // The new label is assigned by hand, since the utility was added long before this label existed.
  util->times = labelObject->AddComponent<TextLabel>();
  util->SetTimes("x7");
  util->FlyPos({0, 0, 0}, 0.5f, nullptr);
  Application::StepFrames(10, 0.05);
  EXPECT_EQ(util->times->text, "");
  EXPECT_EQ(labelObject->transform().localPosition(), Vector3{});
  EXPECT_EQ(ErrorLines(), 0u);
}

TEST_F(SkelecionGraphicUtilTest, FlyPosWithoutAFlyToolIsAnError) {
  auto& util = *Ui("symbol").AddComponent<SkelecionGraphicUtil>();
  int calls = 0;
  EXPECT_THROW(util.FlyPos({1, 1, 0}, 0.5f, [&] { ++calls; }), MissingReferenceError);
  // Stepping past the duration shows that the failed call left no flight behind that could still
  // call back.
  Application::StepFrames(10, 0.05);
  EXPECT_EQ(calls, 0);
}

}  // namespace
