/*
 * Exercises a symbol that holds a child under an attachment point and passes play, pause, text and
 * fly calls on to it. Such a call goes from the symbol to the SkelecionGraphicUtil on the child's
 * root, and from there to the graphic, label or flight. Without a child these calls do nothing;
 * with a child that lacks the utility, play stays silent while the others throw.
 */
#include "launcher/slot/VantorSymbol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/anim/SkeletonData.h"
#include "engine/core/Object.h"
#include "engine/loop/Application.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/TextLabel.h"
#include "launcher/widgets/FlyTool.h"
#include "launcher/widgets/SkelecionGraphicUtil.h"
#include "SlotFixture.h"

using namespace Engine;
using namespace Orvane;
using SlotTest::MakeUi;

namespace {

class VantorSymbolTest : public SlotTest::SlotFixture {
 protected:
  // A symbol at (100, 0) with its attachment point below it.
  VantorSymbol& MakeSymbol() {
    RectTransform& rt = MakeUi("symbol");
    rt.localPosition({100, 0, 0});
    VantorSymbol& s = *rt.gameObject().AddComponent<VantorSymbol>();
    s.spineParent = &MakeUi("spineParent", &rt);
    return s;
  }
  // An animated child: a skeletal graphic, a label and a fly tool, with the utility on its root.
  SkelecionGraphicUtil& MakeAnimated(const char* name) {
    RectTransform& root = MakeUi(name);
    root.gameObject().AddComponent<FlyTool>();
    MakeUi("times", &root).gameObject().AddComponent<TextLabel>();
    RectTransform& graphicObject = MakeUi("graphic", &root);
    auto* graphic = graphicObject.gameObject().AddComponent<SkeletonGraphic>();
    auto loaded = SkeletonData::LoadFile(std::string(ORVANE_SKELETON_FIXTURES) + "/rig.gltf");
    EXPECT_TRUE(loaded) << loaded.error;
    if (loaded) graphic->skeletonData(*loaded);
    // The utility is added once the label and fly tool exist. Only the graphic is assigned by
    // hand; a test below reads the label through util.times without having set it.
    auto* util = root.gameObject().AddComponent<SkelecionGraphicUtil>();
    util->skelecionGraphic = graphic;
    return *util;
  }
};

TEST_F(VantorSymbolTest, AddChildPlacesTheChildAtTheAttachmentPointAndKeepsTheEarlierOne) {
  VantorSymbol& s = MakeSymbol();
  RectTransform& first = MakeUi("first");
  RectTransform& second = MakeUi("second");
  // An offset, an uneven scale and a 45 degree turn, so that a reset left out for any one of them
  // would show below.
  second.localPosition({7, 8, 9});
  second.localScale({2, 3, 4});
  second.localEulerAngles({0, 0, 45});

  s.AddChild(&first);
  s.AddChild(&second);

  // Both children now hang under spineParent, but spine points to the newest one, and that is
  // where later calls go.
  EXPECT_EQ(s.spine.Get(), &second);
  EXPECT_EQ(second.parent(), s.spineParent.Get());
  EXPECT_EQ(second.localPosition(), (Vector3{0, 0, 0}));
  EXPECT_EQ(second.localScale(), (Vector3{1, 1, 1}));
  EXPECT_EQ(second.localRotation(), Quaternion::identity());
  EXPECT_FALSE(first.destroyed());
  EXPECT_EQ(first.parent(), s.spineParent.Get()) << "the earlier child is not detached";
}

TEST_F(VantorSymbolTest, PlaySpineAnimationPlaysThroughTheChildAndDropsEveryError) {
  VantorSymbol& s = MakeSymbol();
  EXPECT_NO_THROW(s.PlaySpineAnimation("wave")) << "no child";

  s.AddChild(&MakeUi("no utility"));
  EXPECT_NO_THROW(s.PlaySpineAnimation("wave"));

  SkelecionGraphicUtil& util = MakeAnimated("animated");
  s.AddChild(&util.transform());
  EXPECT_NO_THROW(s.PlaySpineAnimation("no such animation"));
  s.PlaySpineAnimation("wave");
  // The animation is looked for on track 1, the same track on which Symbol loops its own.
  auto playing = util.skelecionGraphic->animationState().GetCurrent(1);
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->animationName(), "wave");

  s.PauseSpineAniamtion();
  playing = util.skelecionGraphic->animationState().GetCurrent(1);
  EXPECT_TRUE(!playing || playing->animationName() != "wave") << "the tracks are cleared";
}

TEST_F(VantorSymbolTest, WithoutAChildTheForwardsDoNothing) {
  VantorSymbol& s = MakeSymbol();
  int calls = 0;
  s.FlyPos({50, 50, 0}, 0.2f, [&] { ++calls; });
  s.PauseSpineAniamtion();
  s.SetTimes("x2");
  // Twenty frames of 0.05 make 1 second, well past the 0.2 asked for, so a callback that was
  // merely late would be counted too.
  Application::StepFrames(20, 0.05);
  EXPECT_EQ(calls, 0);
}

TEST_F(VantorSymbolTest, AChildWithoutTheUtilityIsAMissingReferenceForTheOtherForwards) {
  VantorSymbol& s = MakeSymbol();
  s.AddChild(&MakeUi("no utility"));
  int calls = 0;
  EXPECT_THROW(s.PauseSpineAniamtion(), MissingReferenceError);
  EXPECT_THROW(s.SetTimes("x2"), MissingReferenceError);
  EXPECT_THROW(s.FlyPos({1, 1, 0}, 0.1f, [&] { ++calls; }), MissingReferenceError);
  // No frame is stepped here, so this shows that the callback is not run on the way to the error.
  EXPECT_EQ(calls, 0);
}

TEST_F(VantorSymbolTest, SetTimesAndFlyPosReachTheChildsUtility) {
  VantorSymbol& s = MakeSymbol();
  SkelecionGraphicUtil& util = MakeAnimated("animated");
  s.AddChild(&util.transform());

  s.SetTimes("x3");
  EXPECT_EQ(util.times->text, "x3");

  int calls = 0;
  // The target is a world position: the symbol stands at x = 100, so 300 taken as a local offset
  // would end at 400. The 30 frames of 0.05 last 1.5 seconds, three times the flight.
  s.FlyPos({300, 40, 0}, 0.5f, [&] { ++calls; });
  Application::StepFrames(30, 0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(util.transform().position(), (Vector3{300, 40, 0}));
  EXPECT_EQ(util.times->text, "") << "the label is reset at arrival";
}

TEST_F(VantorSymbolTest, SetOrderSortsTheSymbolsFirstCanvasOnlyWithAChild) {
  VantorSymbol& s = MakeSymbol();
  RectTransform& layer = MakeUi("layer", &s.transform());
  // The canvas sits on an object below the symbol, so SetOrder has to search downwards to find it.
  Canvas& canvas = *layer.gameObject().AddComponent<Canvas>();

  s.SetOrder(7);
  EXPECT_FALSE(canvas.overrideSorting) << "no child yet";

  s.AddChild(&MakeUi("child"));
  s.SetOrder(7);
  EXPECT_TRUE(canvas.overrideSorting);
  EXPECT_EQ(canvas.sortingOrder, 7);

  // The reverse of the first call, which had a canvas but no child: both must be there before
  // anything is sorted, and lacking either is no error.
  VantorSymbol& bare = MakeSymbol();
  bare.AddChild(&MakeUi("child"));
  EXPECT_NO_THROW(bare.SetOrder(3)) << "no canvas";
}

}  // namespace
