/*
 * Covers the parts of a slot reel: symbols that look up their parts by name, the list of symbols
 * on a reel, and the curves a reel takes from its machine. Symbols and curve configurations copy
 * their name lists into lookups once, when their object is first activated, so the tests fill the
 * lists while the object is inactive. A reel finds its curve configuration later, in the start
 * step of a frame. Clones are checked to see that they build lookups of their own.
 */
#include "launcher/slot/CommonSlotSymbol.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Fields.h"
#include "engine/loop/Application.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextLabel.h"
#include "launcher/slot/CommonSlotReelCurveConfig.h"
#include "launcher/slot/CommonSlotSymbolList.h"
#include "SlotFixture.h"

using namespace Engine;
using namespace Orvane;
using SlotTest::MakeUi;

namespace {

class CommonSlotSymbolTest : public SlotTest::SlotFixture {
 protected:
  // A symbol on an inactive object, so that the test sets its templates before it is created.
  CommonSlotSymbol& MakeSymbol(const char* name = "symbol") {
    RectTransform& rt = MakeUi(name);
    // The object must be inactive before the component is added. On an active object the symbol
    // would be created at once, with its lists still empty.
    rt.gameObject().SetActive(false);
    return *rt.gameObject().AddComponent<CommonSlotSymbol>();
  }
  // Puts an image on a child of the symbol, so that cloning the symbol clones the image with it.
  Image& ImageUnder(CommonSlotSymbol& s, const char* name) {
    return *MakeUi(name, &s.transform()).gameObject().AddComponent<Image>();
  }
};

TEST_F(CommonSlotSymbolTest, PartsAreRegisteredByNameWhenTheSymbolIsCreated) {
  CommonSlotSymbol& s = MakeSymbol();
  Image& frame = ImageUnder(s, "frame");
  Image& glow = ImageUnder(s, "glow");
  GameObject& win = MakeUi("win", &s.transform()).gameObject();
  TextLabel& times = *MakeUi("times", &s.transform()).gameObject().AddComponent<TextLabel>();
  Text& old = *MakeUi("old", &s.transform()).gameObject().AddComponent<Text>();
  s.imagesConfig = {{"frame", &frame}, {"glow", &glow}};
  s.gameObjectsConfig = {{"win", &win}};
  s.txtsConfig = {{"times", &times}};
  s.textsOldConfig = {{"old", &old}};
  EXPECT_EQ(s.GetImage("frame"), nullptr) << "nothing is registered before the symbol is created";

  // First activation creates the symbol, which takes its id from the object and reads the four
  // lists.
  s.gameObject().SetActive(true);

  EXPECT_EQ(s.GetId(), s.gameObject().GetInstanceID());
  EXPECT_EQ(s.commonSlotSymblId, s.gameObject().GetInstanceID());
  EXPECT_EQ(s.GetImage("frame").Get(), &frame);
  EXPECT_EQ(s.GetImage("glow").Get(), &glow);
  EXPECT_EQ(s.GetGameObject("win").Get(), &win);
  // GetTransform works from the registered game objects, which is why the image name "frame" gives
  // none below.
  EXPECT_EQ(s.GetTransform("win"), &win.transform());
  EXPECT_EQ(s.GetTxt("times").Get(), &times);
  EXPECT_EQ(s.GetTextOld("old").Get(), &old);
  // Names that were never registered, and names of another kind, are answered with none.
  EXPECT_EQ(s.GetImage("missing"), nullptr);
  // Each kind has a lookup of its own: "win" is registered, but as a game object and not as an
  // image.
  EXPECT_EQ(s.GetImage("win"), nullptr);
  EXPECT_EQ(s.GetTransform("frame"), nullptr);
  EXPECT_EQ(s.GetTxt("old"), nullptr);
  EXPECT_EQ(s.GetTextOld("times"), nullptr);

  // Registered once: later changes to the templates are not seen.
  s.imagesConfig.push_back({"late", &frame});
  EXPECT_EQ(s.GetImage("late"), nullptr);

  s.SetReelIndex(4);
  EXPECT_EQ(s.GetReelIndex(), 4);
}

// The first "a" stays, and registration ends at the second. "b" after it is lost, and so are the
// game objects, which come after the images. The id is set all the same.
TEST_F(CommonSlotSymbolTest, ANameGivenTwiceStopsTheRegistration) {
  CommonSlotSymbol& s = MakeSymbol();
  Image& a = ImageUnder(s, "a");
  Image& b = ImageUnder(s, "b");
  s.imagesConfig = {{"a", &a}, {"a", &b}, {"b", &b}};
  s.gameObjectsConfig = {{"g", &a.gameObject()}};
  // Keeps the error expected here out of the test output.
  Log::SetStderr(false);
  s.gameObject().SetActive(true);
  Log::SetStderr(true);

  EXPECT_EQ(s.GetImage("a").Get(), &a);
  EXPECT_EQ(s.GetImage("b"), nullptr);
  EXPECT_EQ(s.GetGameObject("g"), nullptr);
  EXPECT_EQ(s.GetId(), s.gameObject().GetInstanceID());
}

TEST_F(CommonSlotSymbolTest, ACloneRegistersItsOwnParts) {
  CommonSlotSymbol& s = MakeSymbol();
  Image& frame = ImageUnder(s, "frame");
  s.imagesConfig = {{"frame", &frame}};
  s.gameObjectsConfig = {{"self", &s.gameObject()}};
  s.reelIndex = 2;
  s.gameObject().SetActive(true);

  // References that point inside the cloned tree are moved to the copy's own objects, so its
  // "frame" is the child under the copy and "self" is the copy. Plain fields such as reelIndex
  // keep their value, while the id is new because it comes from the new object.
  CommonSlotSymbol& copy = Instantiate(s);

  EXPECT_NE(copy.GetId(), s.GetId());
  EXPECT_EQ(copy.GetId(), copy.gameObject().GetInstanceID());
  EXPECT_EQ(copy.reelIndex, 2);
  ASSERT_TRUE(copy.GetImage("frame"));
  EXPECT_NE(copy.GetImage("frame").Get(), &frame);
  EXPECT_EQ(&copy.GetImage("frame")->gameObject(), &copy.transform().Find("frame")->gameObject());
  EXPECT_EQ(copy.GetGameObject("self").Get(), &copy.gameObject());
}

class SymbolListTest : public SlotTest::SlotFixture {};

// The two ends differ on purpose of the caller's checks: an index at or past the length gives none
// or does nothing, while a negative one throws and leaves the list as it was.
TEST_F(SymbolListTest, IndicesPastTheEndAreAnsweredAndNegativeOnesRefused) {
  CommonSlotSymbolList& reel = *GameObject::Create("reel").AddComponent<CommonSlotSymbolList>();
  CommonSlotSymbol& a = *GameObject::Create("a").AddComponent<CommonSlotSymbol>();
  CommonSlotSymbol& b = *GameObject::Create("b").AddComponent<CommonSlotSymbol>();
  reel.Add(&a);
  reel.Add(&b);
  ASSERT_EQ(reel.GetLength(), 2);
  EXPECT_EQ(reel.GetItem(1).Get(), &b);

  EXPECT_EQ(reel.GetItem(2), nullptr);
  reel.RemoveAt(2);
  EXPECT_EQ(reel.GetLength(), 2);
  EXPECT_THROW(reel.GetItem(-1), std::out_of_range);
  EXPECT_THROW(reel.RemoveAt(-1), std::out_of_range);
  EXPECT_EQ(reel.GetLength(), 2);

  // Later symbols move down one place, so b goes from index 1 to 0.
  reel.RemoveAt(0);
  ASSERT_EQ(reel.GetLength(), 1);
  EXPECT_EQ(reel.GetItem(0).Get(), &b);
}

class CurveConfigTest : public SlotTest::SlotFixture {
 protected:
  // machine (curve configuration) / reels / reel
  void SetUp() override {
    SlotFixture::SetUp();
    machine = &GameObject::Create("machine");
    // Inactive while curveConfig is filled, for the same reason as in MakeSymbol: the curves are
    // registered on activation.
    machine->SetActive(false);
    config = machine->AddComponent<CommonSlotReelCurveConfig>();
    config->curveConfig = {{"start", start}, {"stop", stop}};
    machine->SetActive(true);
    reels = &GameObject::Create("reels");
    reels->transform().SetParent(&machine->transform());
  }
  // Leaves the reel at the root of the scene when parent is null.
  CommonSlotSymbolList& ReelUnder(Transform* parent) {
    GameObject& object = GameObject::Create("reel");
    if (parent) object.transform().SetParent(parent);
    return *object.AddComponent<CommonSlotSymbolList>();
  }
  // Shared pointers let the tests check that a lookup returns this very curve and not an equal
  // one.
  std::shared_ptr<AnimationCurve> start = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, 1));
  std::shared_ptr<AnimationCurve> stop = std::make_shared<AnimationCurve>(AnimationCurve::EaseInOut(0, 1, 2, 0));
  GameObject* machine = nullptr;
  GameObject* reels = nullptr;
  CommonSlotReelCurveConfig* config = nullptr;
};

TEST_F(CurveConfigTest, AReelFindsTheRegisteredCurvesOnItsGrandparentWhenItStarts) {
  CommonSlotSymbolList& reel = ReelUnder(&reels->transform());
  EXPECT_EQ(reel.GetCurve("start"), nullptr) << "not resolved before the start step";
  // Runs the reel's start step, in which it looks for the configuration two levels up: reel,
  // reels, machine.
  Application::Step(0.02);

  EXPECT_EQ(reel.curveConfig.Get(), config);
  EXPECT_EQ(reel.GetCurve("start"), start);
  EXPECT_EQ(reel.GetCurve("stop"), stop);
  EXPECT_EQ(config->GetAnimationCurve("stop"), stop);
  EXPECT_EQ(reel.GetCurve("missing"), nullptr);

  // Resolved once: moving the reel later changes nothing.
  reel.transform().SetParent(nullptr);
  // The reel is now at the root, so looking again in this frame would lose the curves.
  Application::Step(0.02);
  EXPECT_EQ(reel.GetCurve("start"), start);
}

// Three places where the lookup must find nothing: a grandparent without a configuration, a
// configuration one level too near, and a reel with no parent at all. None of them may log an
// error.
TEST_F(CurveConfigTest, AReelWithoutAConfiguredGrandparentHasNoCurves) {
  GameObject& bare = GameObject::Create("bare");
  CommonSlotSymbolList& underBare = ReelUnder(&GameObject::Create("row", GameObject::Kind::Plain).transform());
  // Completes the chain bare / row / reel, so a grandparent exists but carries no configuration.
  underBare.transform().parent()->SetParent(&bare.transform());
  CommonSlotSymbolList& parentOnly = ReelUnder(&machine->transform());  // the configuration is its parent
  CommonSlotSymbolList& atRoot = ReelUnder(nullptr);
  std::vector<std::string> errors;
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Error || e.type == LogType::Exception) errors.push_back(e.message);
  });
  Application::Step(0.02);
  Log::RemoveSink(sink);

  // The message is evaluated only when the check fails, and then errors has a first entry.
  EXPECT_TRUE(errors.empty()) << errors.front();
  for (CommonSlotSymbolList* reel : {&underBare, &parentOnly, &atRoot}) {
    EXPECT_FALSE(reel->curveConfig);
    EXPECT_EQ(reel->GetCurve("start"), nullptr);
  }
}

// The same rule as for symbols: the first "a" keeps the start curve, and "b" after the repeat is
// never registered.
TEST_F(CurveConfigTest, ACurveNameGivenTwiceStopsTheRegistration) {
  GameObject& other = GameObject::Create("other");
  other.SetActive(false);
  auto& twice = *other.AddComponent<CommonSlotReelCurveConfig>();
  twice.curveConfig = {{"a", start}, {"a", stop}, {"b", stop}};
  Log::SetStderr(false);
  other.SetActive(true);
  Log::SetStderr(true);
  EXPECT_EQ(twice.GetAnimationCurve("a"), start);
  EXPECT_EQ(twice.GetAnimationCurve("b"), nullptr);
}

TEST_F(CurveConfigTest, ClonedConfigurationsKeepTheCurvesKeys) {
  GameObject& copy = Instantiate(*machine);
  auto* cloned = copy.GetComponent<CommonSlotReelCurveConfig>();
  ASSERT_NE(cloned, nullptr);
  ASSERT_TRUE(cloned->GetAnimationCurve("stop"));
  // Compares the curves by value, since what matters is that the copy's keys are equal, whether or
  // not the curve object is shared.
  EXPECT_EQ(*cloned->GetAnimationCurve("stop"), *stop);
}

}  // namespace
