/*
 * Checks a reel symbol's size, icon, background, material and attached child in a live scene,
 * together with the skeletal animation such a child may carry. Each test builds a small UI tree by
 * hand, calls the symbol and reads the result back from the components in that tree. Attaching a
 * child is the step that later calls depend on: it hides the icon, settles the child's canvas and
 * looks up the graphic that play and pause then work on.
 */
#include "launcher/slot/Symbol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/SkeletonData.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Material.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/Texture2D.h"
#include "SlotFixture.h"

using namespace Engine;
using Orvane::Symbol;
using SlotTest::MakeUi;

namespace {

// A failed load is recorded as a test failure and gives null, so a caller that needs the data
// still has to check it, as SymbolSpineTest does with ASSERT_TRUE.
std::shared_ptr<SkeletonData> Rig() {
  auto loaded = SkeletonData::LoadFile(std::string(ORVANE_SKELETON_FIXTURES) + "/rig.gltf");
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? *loaded : nullptr;
}

class SymbolTest : public SlotTest::SlotFixture {
 protected:
  // A symbol with its own rectangle, an icon and a background, as the scene data sets them.
  Symbol& MakeSymbol() {
    RectTransform& rt = MakeUi("symbol");
    Symbol& s = *rt.gameObject().AddComponent<Symbol>();
    // The references are assigned after the component is added, so no test relies on the symbol
    // finding these objects itself.
    s.rect = &rt;
    s.icon = MakeUi("icon", &rt).gameObject().AddComponent<Image>();
    s.bg = &MakeUi("bg", &rt).gameObject();
    return s;
  }
};

TEST_F(SymbolTest, SetHightScalesTheHeightByCellsAndKeepsTheWidth) {
  Symbol& s = MakeSymbol();
  s.symbolMultpl = 2;
  s.rect->sizeDelta({80, 50});
  // The height is the second argument times symbolMultpl: 2 cells of 100 give 200, and further
  // down 2 cells of 30 give 60.
  s.SetHight(0, 100);
  EXPECT_FLOAT_EQ(s.rect->rect().width, 80);
  EXPECT_FLOAT_EQ(s.rect->rect().height, 200);
  s.SetHight(999, 30);  // the first argument has no effect
  EXPECT_FLOAT_EQ(s.rect->rect().width, 80);
  EXPECT_FLOAT_EQ(s.rect->rect().height, 60);
}

TEST_F(SymbolTest, SetImageGivesTheIconTheSpriteAtItsPixelSize) {
  Symbol& s = MakeSymbol();
  // The sprite covers 40 × 24 of a 64 × 32 texture, so the size expected below can only come from
  // the sprite's rectangle, not from the whole texture.
  auto sprite = Sprite::Create(std::make_shared<Texture2D>(64, 32), Rect{0, 0, 40, 24});
  s.SetImage(sprite);
  EXPECT_EQ(s.icon->sprite(), sprite);
  EXPECT_FLOAT_EQ(s.icon->rectTransform()->rect().width, 40);
  EXPECT_FLOAT_EQ(s.icon->rectTransform()->rect().height, 24);
}

TEST_F(SymbolTest, AddChildPlacesTheChildAtTheOriginAndHidesTheIcon) {
  Symbol& s = MakeSymbol();
  // The symbol stands away from the origin and the child has its own offset and scale, so the zero
  // position and unit scale checked below show a reset in the symbol's local space.
  s.transform().localPosition({10, 20, 0});
  GameObject& child = GameObject::Create("child", GameObject::Kind::UI);
  child.transform().localPosition({3, 4, 5});
  child.transform().localScale({2, 2, 2});
  ASSERT_TRUE(s.ChildIsNull());

  s.AddChild(&child, 0);

  EXPECT_FALSE(s.ChildIsNull());
  EXPECT_EQ(s.child.Get(), &child);
  EXPECT_EQ(child.transform().parent(), &s.transform());
  EXPECT_EQ(child.transform().localPosition(), Vector3{});
  EXPECT_EQ(child.transform().localScale(), Vector3::one());
  EXPECT_FALSE(s.icon->gameObject().activeSelf());
  EXPECT_FALSE(s.skelecionGraphic);
}

TEST_F(SymbolTest, AddChildWhileAChildIsAttachedLeavesTheNewObjectAlone) {
  Symbol& s = MakeSymbol();
  GameObject& first = GameObject::Create("first", GameObject::Kind::UI);
  GameObject& second = GameObject::Create("second", GameObject::Kind::UI);
  second.transform().localPosition({7, 8, 0});
  // The graphic and the layer 3 are there to be ignored: if the refused call ran on, it would fill
  // skelecionGraphic or give this object a canvas.
  second.AddComponent<SkeletonGraphic>();
  s.AddChild(&first, 0);

  s.AddChild(&second, 3);

  EXPECT_EQ(s.child.Get(), &first);
  EXPECT_EQ(second.transform().parent(), nullptr);
  EXPECT_EQ(second.transform().localPosition(), (Vector3{7, 8, 0}));
  EXPECT_EQ(second.GetComponent<Canvas>(), nullptr);
  EXPECT_FALSE(s.skelecionGraphic);
}

TEST_F(SymbolTest, AddChildOfNoneIsRefusedBeforeAnythingChanges) {
  Symbol& s = MakeSymbol();
  // A null child throws instead of being skipped, and it must do so before the icon is hidden, or
  // the symbol would be left with neither icon nor child.
  EXPECT_THROW(s.AddChild(nullptr, 5), std::invalid_argument);
  EXPECT_TRUE(s.ChildIsNull());
  EXPECT_TRUE(s.icon->gameObject().activeSelf());
}

// The child's canvas by layer: 0 removes one it carries (at the end of the frame), any other
// layer makes it draw at that order through its own canvas, adding one if needed.
TEST_F(SymbolTest, AddChildLayerDecidesTheChildsCanvas) {
  struct Case {
    int32_t layer;
    bool childHasCanvas;
    bool canvasAfterFrame;
  };
  // The row with -2 shows that only zero is special: a negative layer still gets a canvas, sorted
  // at -2.
  const Case cases[] = {{0, true, false}, {0, false, false}, {5, false, true}, {5, true, true}, {-2, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("layer " + std::to_string(c.layer) + (c.childHasCanvas ? " with canvas" : " without canvas"));
    Application::Reset();
    // The manual clock is chosen again after each reset because this loop steps a frame itself;
    // the table for finding the graphic needs no frame and only resets.
    Application::UseManualClock();
    Symbol& s = MakeSymbol();
    GameObject& child = GameObject::Create("child", GameObject::Kind::UI);
    Canvas* own = c.childHasCanvas ? child.AddComponent<Canvas>() : nullptr;
    // A Ref tests false once its object is destroyed, which the plain pointer cannot tell; the
    // pointer is kept only for comparing addresses.
    Ref<Canvas> ownRef = own;

    s.AddChild(&child, c.layer);
    if (c.layer == 0 && own) {
      EXPECT_TRUE(ownRef) << "destroyed before the end of the frame";
    }
    Application::Step(0.02);

    Canvas* canvas = child.GetComponent<Canvas>();
    // ASSERT leaves the whole test, so a mismatch in one case also skips the rows after it.
    ASSERT_EQ(canvas != nullptr, c.canvasAfterFrame);
    if (!canvas) continue;
    if (own) {
      EXPECT_EQ(canvas, own) << "the child's own canvas is reused";
    }
    EXPECT_TRUE(canvas->overrideSorting);
    EXPECT_EQ(canvas->sortingOrder, c.layer);
  }
}

TEST_F(SymbolTest, AddChildFindsTheGraphicOnTheChildThenOnItsActiveDescendants) {
  struct Case {
    const char* name;
    bool onChild;        // the graphic sits on the child itself, else on a grandchild
    bool childActive;
    bool holderActive;   // the grandchild that holds it
    bool found;
  };
  // A graphic on the child itself is found whether or not the child is active. Below the child,
  // the whole parent chain counts: in the last row the holder is switched on, yet its inactive
  // ancestor keeps it from being found.
  const Case cases[] = {
      {"on the active child", true, true, true, true},
      {"on the inactive child", true, false, true, true},
      {"on an active descendant", false, true, true, true},
      {"on an inactive descendant", false, true, false, false},
      {"below an inactive child", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application::Reset();
    Symbol& s = MakeSymbol();
    RectTransform& child = MakeUi("child");
    // The object in between puts the holder two levels down, so a search of direct children alone
    // would fail the third row.
    RectTransform& holder = MakeUi("holder", &MakeUi("middle", &child));
    SkeletonGraphic* graphic = (c.onChild ? child : holder).gameObject().AddComponent<SkeletonGraphic>();
    // Both states are set before AddChild, because the lookup runs inside it and sees the tree as
    // it is at that moment.
    holder.gameObject().SetActive(c.holderActive);
    child.gameObject().SetActive(c.childActive);

    s.AddChild(&child.gameObject(), 0);

    EXPECT_EQ(s.skelecionGraphic.Get(), c.found ? graphic : nullptr);
  }
}

TEST_F(SymbolTest, RemoveChildDestroysTheChildAtOnceAndShowsTheIcon) {
  Symbol& s = MakeSymbol();
  GameObject& child = GameObject::Create("spinechild", GameObject::Kind::UI);
  child.AddComponent<SkeletonGraphic>()->skeletonData(Rig());
  // The child must not be touched after RemoveChild, which destroys it without waiting for a
  // frame; this Ref can still be asked.
  Ref<GameObject> childRef = &child;
  s.AddChild(&child, 0);
  ASSERT_TRUE(s.skelecionGraphic);

  s.RemoveChild();

  EXPECT_FALSE(childRef);
  EXPECT_EQ(GameObject::Find("symbol/spinechild"), nullptr);
  EXPECT_EQ(s.transform().Find("spinechild"), nullptr);
  EXPECT_TRUE(s.ChildIsNull());
  EXPECT_FALSE(s.skelecionGraphic);
  EXPECT_TRUE(s.icon->gameObject().activeSelf());

  // Hides the icon by hand, so that the second call has something to undo.
  s.icon->gameObject().SetActive(false);
  s.RemoveChild();  // without a child it only shows the icon again
  EXPECT_TRUE(s.icon->gameObject().activeSelf());
}

// Starts each test with a child that carries the rig and has busy tracks, so that clearing shows
// as track numbers that disappear.
class SymbolSpineTest : public SymbolTest {
 protected:
  void SetUp() override {
    SymbolTest::SetUp();
    data = Rig();
    ASSERT_TRUE(data);
    // The track numbers expected in these tests rest on this count: with 5 animations the clearing
    // covers tracks 0 to 5, and a rig with another count would move that limit.
    ASSERT_EQ(data->animations().size(), 5u);
    symbol = &MakeSymbol();
    GameObject& child = GameObject::Create("child", GameObject::Kind::UI);
    child.AddComponent<SkeletonGraphic>()->skeletonData(data);
    symbol->AddChild(&child, 0);
    ASSERT_TRUE(symbol->skelecionGraphic);
    // Something playing on tracks 0 to 6, past the 5 + 1 tracks the clearing reaches.
    for (int track = 0; track <= 6; ++track) State().SetAnimation(track, "slide", false);
  }
  // Usable only while the child is attached, since it goes through the graphic that AddChild
  // found.
  AnimationState& State() { return symbol->skelecionGraphic->animationState(); }
  std::shared_ptr<SkeletonData> data;
  Symbol* symbol = nullptr;
};

TEST_F(SymbolSpineTest, PauseClearsOneTrackMoreThanTheSkeletonHasAnimations) {
  symbol->PauseSpineAniamtion();
  // Track 6 must survive and track 5 must not, which fixes the upper limit from both sides.
  EXPECT_EQ(State().tracks(), std::vector<int>{6});
}

TEST_F(SymbolSpineTest, PlayClearsTheTracksThenLoopsTheAnimationOnTrackOne) {
  symbol->PlaySpineAnimation("wave");
  // Track 1 was cleared with the others and then filled again; 6 is left over from SetUp.
  EXPECT_EQ(State().tracks(), (std::vector<int>{1, 6}));
  EXPECT_EQ(State().GetCurrent(0), nullptr);
  auto entry = State().GetCurrent(1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->animationName(), "wave");
  EXPECT_TRUE(entry->loop);
  EXPECT_EQ(entry->mixingFrom(), nullptr) << "cleared at once, nothing to blend from";

  // It keeps looping as frames pass.
  Application::StepFrames(20, 0.1);
  // The track is read afresh after 2 seconds of frames, so an entry dropped from it in the
  // meantime would show as null.
  entry = State().GetCurrent(1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->animationName(), "wave");
  EXPECT_FALSE(entry->isComplete());
}

TEST_F(SymbolSpineTest, PlayOfAnUnknownAnimationReachesTheCaller) {
  // The symbol lets the error for an unknown name through, unlike VantorSymbol, whose method of
  // the same name drops it.
  EXPECT_THROW(symbol->PlaySpineAnimation("nope"), std::invalid_argument);
}

TEST_F(SymbolTest, SpineOperationsWithoutAGraphicDoNothing) {
  Symbol& s = MakeSymbol();
  EXPECT_NO_THROW(s.PauseSpineAniamtion());
  EXPECT_NO_THROW(s.PlaySpineAnimation("wave"));
  // With a child attached, the calls still have to check for the graphic; knowing that a child
  // exists is not enough.
  s.AddChild(&GameObject::Create("plain", GameObject::Kind::UI), 0);  // a child without a graphic
  EXPECT_NO_THROW(s.PauseSpineAniamtion());
  EXPECT_NO_THROW(s.PlaySpineAnimation("wave"));
}

TEST_F(SymbolTest, PauseOnAGraphicWithoutSkeletonDataClearsNothingAndDoesNotFail) {
  Symbol& s = MakeSymbol();
  GameObject& child = GameObject::Create("child", GameObject::Kind::UI);
  SkeletonGraphic& graphic = *child.AddComponent<SkeletonGraphic>();
  s.AddChild(&child, 0);
  ASSERT_EQ(s.skelecionGraphic.Get(), &graphic);
  // The graphic is found but has no data, so there is no animation count to clear by.
  ASSERT_EQ(graphic.skeletonData(), nullptr);
  EXPECT_NO_THROW(s.PauseSpineAniamtion());
}

// The blur is the icon's material override while the reel spins; none gives the default back.
TEST_F(SymbolTest, SetBlurSetsTheIconsMaterialAndNoneRestoresTheDefault) {
  Symbol& s = MakeSymbol();
  auto blur = std::make_shared<Material>();
  auto other = std::make_shared<Material>();
  // Null means no override, the state that the last step has to return to.
  ASSERT_EQ(s.icon->material().get(), nullptr);

  s.SetBlur(blur);
  EXPECT_EQ(s.icon->material().get(), blur.get());
  s.SetBlur(other);
  EXPECT_EQ(s.icon->material().get(), other.get()) << "a second blur replaces the first";
  s.SetBlur(nullptr);
  EXPECT_EQ(s.icon->material().get(), nullptr) << "none draws with the default UI material again";
}

TEST_F(SymbolTest, BackgroundAndNamedChildrenAreSwitched) {
  Symbol& s = MakeSymbol();
  RectTransform& glow = MakeUi("glow", &s.transform());
  RectTransform& spark = MakeUi("spark", &glow);

  s.SetBgShowState(false);
  EXPECT_FALSE(s.bg->activeSelf());
  s.SetBgShowState(true);
  EXPECT_TRUE(s.bg->activeSelf());

  s.HideChild("glow");
  EXPECT_FALSE(glow.gameObject().activeSelf());
  s.HideChild("glow/spark");  // a path reaches deeper, inactive parents included
  EXPECT_FALSE(spark.gameObject().activeSelf());
  s.ShowChild("glow");
  EXPECT_TRUE(glow.gameObject().activeSelf());
  // Showing glow leaves spark's own flag alone, so what was hidden by its path stays hidden.
  EXPECT_FALSE(spark.gameObject().activeSelf());
  // A path that matches nothing is ignored, whether its first part is absent or only its last.
  EXPECT_NO_THROW(s.ShowChild("missing"));
  EXPECT_NO_THROW(s.HideChild("glow/missing"));
}

}  // namespace
