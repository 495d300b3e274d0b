#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Fields.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "launcher/slot/SlotCommonCreator.h"
#include "launcher/slot/VantorReelCreator.h"
#include "SlotFixture.h"

using namespace Engine;
using namespace Orvane;
using SlotTest::MakeUi;

namespace {

class ReelCreatorTest : public SlotTest::SlotFixture {
 protected:
  // A builder at (10, 20) with its reel parent, and both templates lying elsewhere in the scene,
  // off the origin and inactive: the reel W wide, the symbol H high.
  template <class Creator, class Reel, class Sym>
  Creator& MakeBuilder(float w, float h) {
    // The machine and the reel parent both sit off the origin, so local and world positions
    // differ. With these offsets the reel parent lies at (5, 27) in the world, while the first
    // reel is still expected at local (0, 0, 0).
    RectTransform& machine = MakeUi("machine");
    machine.localPosition({10, 20, 0});
    Creator& builder = *machine.gameObject().AddComponent<Creator>();
    RectTransform& reels = MakeUi("reels", &machine);
    reels.localPosition({-5, 7, 0});
    builder.ReelParent = &reels;

    RectTransform& templates = MakeUi("templates");
    RectTransform& reel = MakeUi("reel", &templates);
    // The width is the step between reels that the tests expect; the height of 600 enters no
    // check.
    reel.sizeDelta({w, 600});
    reel.localPosition({33, 44, 0});
    // Both templates are inactive, yet ExpectGrid wants active copies, so Create has to switch the
    // copies on itself.
    reel.gameObject().SetActive(false);
    builder.reelTemplate = reel.gameObject().AddComponent<Reel>();
    RectTransform& symbol = MakeUi("symbol", &templates);
    symbol.sizeDelta({90, h});
    symbol.gameObject().SetActive(false);
    builder.symbolTemplate = symbol.gameObject().AddComponent<Sym>();
    return builder;
  }

  // Every reel under `parent` (in order) is Reel_<i+1> at x = W × i, active, holding its symbols
  // bottom to top in `list`, Symbol_<j+1> at y = H × j, and as children top symbol first.
  template <class Reel>
  static void ExpectGrid(const Transform& parent, int reels, int items, float w, float h) {
    // The counts are asserted, not just expected, because the loops below index children and list
    // entries up to them. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(parent.childCount(), reels);
    for (int i = 0; i < reels; ++i) {
      SCOPED_TRACE("reel " + std::to_string(i));
      const Transform& t = *parent.GetChild(i);
      Reel* reel = t.gameObject().GetComponent<Reel>();
      ASSERT_NE(reel, nullptr);
      EXPECT_EQ(t.gameObject().name(), "Reel_" + std::to_string(i + 1));
      EXPECT_TRUE(t.gameObject().activeSelf());
      // With a width of 150 the reel at i = 2 stands at x = 300. A y or z other than 0 would mean
      // that the template's own placement (33, 44) leaked into the copy.
      EXPECT_EQ(t.localPosition(), (Vector3{w * static_cast<float>(i), 0, 0}));
      ASSERT_EQ(static_cast<int>(reel->list.size()), items);
      ASSERT_EQ(t.childCount(), items);
      for (int j = 0; j < items; ++j) {
        SCOPED_TRACE("symbol " + std::to_string(j));
        const auto& symbol = *reel->list[static_cast<size_t>(j)];
        EXPECT_EQ(symbol.gameObject().name(), "Symbol_" + std::to_string(j + 1));
        EXPECT_EQ(symbol.transform().parent(), &t);
        EXPECT_TRUE(symbol.gameObject().activeSelf());
        EXPECT_EQ(symbol.transform().localPosition(), (Vector3{0, h * static_cast<float>(j), 0}));
        // List order and child order run against each other. With 5 items, list entry 0 (the
        // bottom) is child 4 and list entry 4 (the top) is child 0.
        EXPECT_EQ(t.GetChild(items - 1 - j), &symbol.transform()) << "the top symbol is the first child";
      }
    }
  }
};

TEST_F(ReelCreatorTest, CreateLaysOutNamedReelsAndSymbols) {
  struct Case {
    const char* name;
    int32_t reels, items;
    float w, h;
  };
  // Sizes differ between rows so that a fixed spacing would not pass. The row without reels skips
  // the loop in ExpectGrid and checks just the count, while the empty reels must still stand at x
  // = 0, 40 and 80.
  const Case cases[] = {
      {"the defaults", 6, 5, 150, 120},
      {"two short reels", 2, 3, 80, 50},
      {"no reels", 0, 5, 150, 120},
      {"empty reels", 3, 0, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the application and then makes its own machine, so no builder reference is
    // carried from one case to the next.
    Application::Reset();
    auto& builder = MakeBuilder<SlotCommonCreator, CommonSlotSymbolList, CommonSlotSymbol>(c.w, c.h);
    builder.reelCount = c.reels;
    builder.reelItemCount = c.items;
    builder.reelWidth = 999;  // measured from the template, not taken from here

    builder.Create();

    ExpectGrid<CommonSlotSymbolList>(*builder.ReelParent, c.reels, c.items, c.w, c.h);
    // The template now lies under the builder at its origin, named like the first reel, still
    // inactive and empty.
    Transform& reelTemplate = builder.reelTemplate->transform();
    // Lying under the builder keeps the template out of the child count of ReelParent. This is
    // expected with 0 reels too, so the move and the renaming do not depend on a reel being built.
    EXPECT_EQ(reelTemplate.parent(), &builder.transform());
    EXPECT_EQ(reelTemplate.gameObject().name(), "Reel_1");
    EXPECT_EQ(reelTemplate.localPosition(), (Vector3{0, 0, 0}));
    EXPECT_FALSE(reelTemplate.gameObject().activeSelf());
    // The symbols must go into the copies. If they were added to the template, later copies would
    // start out with symbols already in them.
    EXPECT_TRUE(builder.reelTemplate->list.empty());
    EXPECT_EQ(reelTemplate.childCount(), 0);
    // Unlike the reel template, the symbol template keeps its name.
    EXPECT_EQ(builder.symbolTemplate->gameObject().name(), "symbol");
  }
}

// Create does not clear what an earlier call built: two calls with the default 6 reels leave 12
// children. The numbering starts again at 1, so names under the parent are not unique.
TEST_F(ReelCreatorTest, CreateTwiceBuildsASecondSetBesideTheFirst) {
  auto& builder = MakeBuilder<SlotCommonCreator, CommonSlotSymbolList, CommonSlotSymbol>(150, 120);
  builder.Create();
  builder.Create();

  const Transform& parent = *builder.ReelParent;
  ASSERT_EQ(parent.childCount(), 12);
  std::map<std::string, int> names;
  for (int i = 0; i < parent.childCount(); ++i) ++names[parent.GetChild(i)->gameObject().name()];
  EXPECT_EQ(names, (std::map<std::string, int>{
                       {"Reel_1", 2}, {"Reel_2", 2}, {"Reel_3", 2}, {"Reel_4", 2}, {"Reel_5", 2}, {"Reel_6", 2}}));
  for (int i = 0; i < parent.childCount(); ++i)
    EXPECT_EQ(parent.GetChild(i)->childCount(), 5) << "each reel gets its own symbols, none reused";
}

TEST_F(ReelCreatorTest, WithoutAReelParentTheReelsAreRoots) {
  auto& builder = MakeBuilder<SlotCommonCreator, CommonSlotSymbolList, CommonSlotSymbol>(150, 120);
  // The reel parent is optional, unlike the templates, which the next test shows to be required.
  builder.reelCount = 2;
  builder.ReelParent = nullptr;
  builder.Create();
  // Reel_2 is looked up because the template is renamed to Reel_1, which would make that name
  // ambiguous.
  GameObject* reel = GameObject::Find("Reel_2");
  ASSERT_NE(reel, nullptr);
  EXPECT_EQ(reel->transform().parent(), nullptr);
  EXPECT_EQ(reel->transform().localPosition(), (Vector3{150, 0, 0}));
}

TEST_F(ReelCreatorTest, AMissingOrUnmeasurableTemplateIsAMissingReference) {
  {
    auto& builder = MakeBuilder<SlotCommonCreator, CommonSlotSymbolList, CommonSlotSymbol>(150, 120);
    builder.symbolTemplate = nullptr;
    EXPECT_THROW(builder.Create(), MissingReferenceError);
    // No reel is left behind, so a missing symbol template must be noticed before the first reel
    // is put under the parent.
    EXPECT_EQ(builder.ReelParent->childCount(), 0);
  }
  {
    auto& builder = MakeBuilder<SlotCommonCreator, CommonSlotSymbolList, CommonSlotSymbol>(150, 120);
    builder.reelTemplate = nullptr;
    EXPECT_THROW(builder.Create(), MissingReferenceError);
  }
  {
    auto& builder = MakeBuilder<VantorReelCreator, VantorReel, VantorSymbol>(150, 120);
    // This symbol has the right component but is not created as a UI object, so there is no
    // rectangle to take its height from. It has to fail in the same way as a template that is not
    // set.
    builder.symbolTemplate = GameObject::Create("plain symbol").AddComponent<VantorSymbol>();
    EXPECT_THROW(builder.Create(), MissingReferenceError);
    EXPECT_EQ(builder.ReelParent->childCount(), 0);
  }
}

TEST_F(ReelCreatorTest, TheThemedBuilderLinksItsReelsAndSymbolsToItself) {
  auto& builder = MakeBuilder<VantorReelCreator, VantorReel, VantorSymbol>(150, 120);
  builder.Create();
  ExpectGrid<VantorReel>(*builder.ReelParent, 6, 5, 150, 120);

  // Run once straight after Create and once after a frame, since the start of the reels writes the
  // symbol links again.
  auto expectLinked = [&] {
    const Transform& parent = *builder.ReelParent;
    for (int i = 0; i < parent.childCount(); ++i) {
      auto& reel = *parent.GetChild(i)->gameObject().GetComponent<VantorReel>();
      EXPECT_EQ(reel.creator.Get(), &builder);
      for (auto& symbol : reel.list) EXPECT_EQ(symbol->creator.Get(), &builder);
    }
  };
  expectLinked();
  EXPECT_EQ(builder.reelTemplate->creator.Get(), nullptr) << "the template itself is left unlinked";

  Application::Frame();  // the reels start and hand their builder on
  // A reel that had no creator by now would have passed that on to its symbols and wiped out the
  // links Create had set.
  expectLinked();
}

TEST_F(ReelCreatorTest, AStartingReelHandsItsCreatorToItsSymbols) {
  VantorReelCreator& other = *GameObject::Create("other").AddComponent<VantorReelCreator>();
  GameObject& reelObject = GameObject::Create("reel");
  // The reel stays inactive while its creator and list are filled in, so that it cannot start
  // before they are complete.
  reelObject.SetActive(false);
  VantorReel& reel = *reelObject.AddComponent<VantorReel>();
  reel.creator = &other;
  // The symbols are loose objects and not children of the reel, which shows that the handover goes
  // through the list and not through the hierarchy.
  for (int i = 0; i < 2; ++i) reel.list.push_back(GameObject::Create("s").AddComponent<VantorSymbol>());
  reelObject.SetActive(true);
  // Activating the reel is not enough; the links appear with the next frame.
  EXPECT_EQ(reel.list[0]->creator.Get(), nullptr);
  Application::Frame();
  EXPECT_EQ(reel.list[0]->creator.Get(), &other);
  EXPECT_EQ(reel.list[1]->creator.Get(), &other);
}

TEST_F(ReelCreatorTest, CopyCurveTakesTheThemedTimingsAndSharesItsCurves) {
  VantorReelCreator& from = *GameObject::Create("themed").AddComponent<VantorReelCreator>();
  // The thirteen timings all differ, so two swapped fields show up as a wrong value.
  from.showTimeLength = 0.3f;
  from.disappearTimeLength = 0.4f;
  from.showFastTimeLength = 0.5f;
  from.disappearFastTimeLength = 0.6f;
  from.reelTimeInterval = 1.1f;
  from.reelDisappearTimeInterval = 1.2f;
  from.waitDisappearReelTime = 1.3f;
  from.waitFastDisappearReelTime = 1.4f;
  from.showSymbolTimeInterval = 1.5f;
  from.disappearSymbolTimeInterval = 1.6f;
  from.waitForBoomEffect = 1.7f;
  from.showBoomEffectTimeLength = 1.8f;
  from.reelStopWaitShowPaytable = 1.9f;
  from.showCurve = std::make_shared<AnimationCurve>();
  from.disappearCurve = std::make_shared<AnimationCurve>();
  from.showwFastCurve = std::make_shared<AnimationCurve>();
  // Left empty here while the target gets a curve of its own below, to show that an empty source
  // overwrites and is not skipped.
  from.disappearFastCurve = nullptr;
  // None of these build settings equals the default expected on the target at the end (6, 5, 0 and
  // no parent), so a copy made by mistake would be seen.
  from.reelCount = 9;
  from.reelItemCount = 9;
  from.reelWidth = 9;
  from.ReelParent = &from.transform();

  SlotCommonCreator& to = *GameObject::Create("common").AddComponent<SlotCommonCreator>();
  // The target pulls the values from its creator, so this reference must be set before CopyCurve.
  to.creator = &from;
  to.disappearFastCurve = std::make_shared<AnimationCurve>();
  to.StableToClearTime = 2.1f;
  to.ClearToFiLLTime = 2.2f;
  to.afterClearSameSymbolInTime = 2.3f;
  auto ownCurve = std::make_shared<AnimationCurve>();
  to.afterClearSameSymbolInCurve = ownCurve;
  to.freespinFinishToResultPanel = 2.4f;

  to.CopyCurve();

  // Comparing the pointers proves that both builders hold the same curve object, so a later edit
  // of that curve would show in both.
  EXPECT_EQ(to.showCurve, from.showCurve);
  EXPECT_EQ(to.disappearCurve, from.disappearCurve);
  EXPECT_EQ(to.showwFastCurve, from.showwFastCurve);
  EXPECT_EQ(to.disappearFastCurve, nullptr) << "a curve the themed builder lacks is taken as none";
  // Paired by index with the expected values, so both arrays must keep the same order: index 4 is
  // reelTimeInterval and 1.1.
  const float copied[] = {to.showTimeLength,         to.disappearTimeLength,        to.showFastTimeLength,
                          to.disappearFastTimeLength, to.reelTimeInterval,           to.reelDisappearTimeInterval,
                          to.waitDisappearReelTime,  to.waitFastDisappearReelTime,  to.showSymbolTimeInterval,
                          to.disappearSymbolTimeInterval, to.waitForBoomEffect,     to.showBoomEffectTimeLength,
                          to.reelStopWaitShowPaytable};
  const float expected[] = {0.3f, 0.4f, 0.5f, 0.6f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_FLOAT_EQ(copied[i], expected[i]) << "value " << i;
  // Not copied: the build settings and what only the common builder has.
  EXPECT_EQ(to.reelCount, 6);
  EXPECT_EQ(to.reelItemCount, 5);
  EXPECT_EQ(to.reelWidth, 0);
  EXPECT_EQ(to.ReelParent.Get(), nullptr);
  EXPECT_FLOAT_EQ(to.StableToClearTime, 2.1f);
  EXPECT_FLOAT_EQ(to.ClearToFiLLTime, 2.2f);
  EXPECT_FLOAT_EQ(to.afterClearSameSymbolInTime, 2.3f);
  EXPECT_EQ(to.afterClearSameSymbolInCurve, ownCurve);
  EXPECT_FLOAT_EQ(to.freespinFinishToResultPanel, 2.4f);
}

// The names of a component's saved fields, in the order it lists them.
class FieldNames final : public FieldVisitor {
 public:
  std::vector<std::string> names;
  void Field(std::string_view n, bool&) override { names.emplace_back(n); }
  void Field(std::string_view n, int32_t&) override { names.emplace_back(n); }
  void Field(std::string_view n, float&) override { names.emplace_back(n); }
  void Field(std::string_view n, double&) override { names.emplace_back(n); }
  void Field(std::string_view n, std::string&) override { names.emplace_back(n); }
  void Field(std::string_view n, Vector2&) override { names.emplace_back(n); }
  void Field(std::string_view n, Vector3&) override { names.emplace_back(n); }
  void Field(std::string_view n, Quaternion&) override { names.emplace_back(n); }
  void Field(std::string_view n, Color&) override { names.emplace_back(n); }
  void Field(std::string_view n, std::vector<std::string>&) override { names.emplace_back(n); }
  void Field(std::string_view n, std::vector<float>&) override { names.emplace_back(n); }
  void Field(std::string_view n, std::vector<int32_t>&) override { names.emplace_back(n); }
  void Field(std::string_view n, ObjectField) override { names.emplace_back(n); }
  void Field(std::string_view n, JsonField) override { names.emplace_back(n); }
};

// Scene data names the builders' fields as the hot-update code does; a clone (the same field
// list) carries every timing value and curve over.
TEST_F(ReelCreatorTest, BothBuildersSaveTheirTimingsUnderTheirOwnNamesAndCloneThem) {
  const std::vector<std::string> shared = {
      "symbolTemplate", "reelTemplate", "reelCount", "reelItemCount", "reelWidth", "ReelParent",
      "reelTimeInterval", "reelDisappearTimeInterval", "waitDisappearReelTime", "waitFastDisappearReelTime",
      "showSymbolTimeInterval", "disappearSymbolTimeInterval", "showTimeLength", "showCurve",
      "disappearTimeLength", "disappearCurve", "showFastTimeLength", "showwFastCurve", "disappearFastTimeLength",
      "disappearFastCurve", "waitForBoomEffect", "showBoomEffectTimeLength", "reelStopWaitShowPaytable"};
  std::vector<std::string> common = {"creator"};
  common.insert(common.end(), shared.begin(), shared.end());
  for (const char* own : {"StableToClearTime", "ClearToFiLLTime", "afterClearSameSymbolInTime",
                          "afterClearSameSymbolInCurve", "freespinFinishToResultPanel"})
    common.push_back(own);

  FieldNames themedNames, commonNames;
  auto& themed = *GameObject::Create("themed").AddComponent<VantorReelCreator>();
  auto& plain = *GameObject::Create("common").AddComponent<SlotCommonCreator>();
  themed.Fields(themedNames);
  plain.Fields(commonNames);
  EXPECT_EQ(themedNames.names, shared);
  EXPECT_EQ(commonNames.names, common);

  // Every ReelTimings member, set apart from its default on both builders.
  auto set = [](ReelTimings& t, float base) {
    float* values[] = {&t.reelTimeInterval,        &t.reelDisappearTimeInterval,   &t.waitDisappearReelTime,
                       &t.waitFastDisappearReelTime, &t.showSymbolTimeInterval,     &t.disappearSymbolTimeInterval,
                       &t.showTimeLength,           &t.disappearTimeLength,         &t.showFastTimeLength,
                       &t.disappearFastTimeLength,  &t.waitForBoomEffect,           &t.showBoomEffectTimeLength,
                       &t.reelStopWaitShowPaytable};
    for (size_t i = 0; i < std::size(values); ++i) *values[i] = base + 0.01f * static_cast<float>(i);
    for (auto* curve : {&t.showCurve, &t.disappearCurve, &t.showwFastCurve, &t.disappearFastCurve})
      *curve = std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, base));
  };
  set(themed, 3);
  set(plain, 5);
  plain.StableToClearTime = 7.5f;
  auto expectSame = [](const ReelTimings& a, const ReelTimings& b) {
    EXPECT_FLOAT_EQ(a.reelTimeInterval, b.reelTimeInterval);
    EXPECT_FLOAT_EQ(a.reelDisappearTimeInterval, b.reelDisappearTimeInterval);
    EXPECT_FLOAT_EQ(a.waitDisappearReelTime, b.waitDisappearReelTime);
    EXPECT_FLOAT_EQ(a.waitFastDisappearReelTime, b.waitFastDisappearReelTime);
    EXPECT_FLOAT_EQ(a.showSymbolTimeInterval, b.showSymbolTimeInterval);
    EXPECT_FLOAT_EQ(a.disappearSymbolTimeInterval, b.disappearSymbolTimeInterval);
    EXPECT_FLOAT_EQ(a.showTimeLength, b.showTimeLength);
    EXPECT_FLOAT_EQ(a.disappearTimeLength, b.disappearTimeLength);
    EXPECT_FLOAT_EQ(a.showFastTimeLength, b.showFastTimeLength);
    EXPECT_FLOAT_EQ(a.disappearFastTimeLength, b.disappearFastTimeLength);
    EXPECT_FLOAT_EQ(a.waitForBoomEffect, b.waitForBoomEffect);
    EXPECT_FLOAT_EQ(a.showBoomEffectTimeLength, b.showBoomEffectTimeLength);
    EXPECT_FLOAT_EQ(a.reelStopWaitShowPaytable, b.reelStopWaitShowPaytable);
    for (auto [x, y] : {std::pair{&a.showCurve, &b.showCurve}, std::pair{&a.disappearCurve, &b.disappearCurve},
                        std::pair{&a.showwFastCurve, &b.showwFastCurve},
                        std::pair{&a.disappearFastCurve, &b.disappearFastCurve}}) {
      ASSERT_TRUE(*x && *y);
      EXPECT_FLOAT_EQ((*x)->Evaluate(1), (*y)->Evaluate(1));
    }
  };
  auto& themedClone = *Instantiate(themed.gameObject()).GetComponent<VantorReelCreator>();
  auto& plainClone = *Instantiate(plain.gameObject()).GetComponent<SlotCommonCreator>();
  expectSame(themedClone, themed);
  expectSame(plainClone, plain);
  EXPECT_FLOAT_EQ(plainClone.StableToClearTime, 7.5f);
  EXPECT_FLOAT_EQ(themedClone.showCurve->Evaluate(1), 3) << "the themed builder's own curve";
}

TEST_F(ReelCreatorTest, CopyCurveWithoutACreatorChangesNothing) {
  SlotCommonCreator& to = *GameObject::Create("common").AddComponent<SlotCommonCreator>();
  auto curve = std::make_shared<AnimationCurve>();
  to.showCurve = curve;
  to.showTimeLength = 0.9f;
  // The creator is needed before the first field is written; a curve and a timing are both checked
  // afterwards to rule out a half-done copy.
  EXPECT_THROW(to.CopyCurve(), MissingReferenceError);
  EXPECT_EQ(to.showCurve, curve);
  EXPECT_FLOAT_EQ(to.showTimeLength, 0.9f);
}

}  // namespace
