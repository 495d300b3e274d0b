/*
 * Checks keyframe curves in four respects: evaluation, key order, the JSON form, and curves saved
 * as component fields. The plain tests build curves in place from keys of time, value, in-tangent
 * and out-tangent and compare them with values worked by hand. The fixture tests take a curve
 * along the path of a template: JSON becomes a Template, instantiating it fills the fields that
 * ReelLike lists in Fields, and cloning the component copies them again. ReelLike is registered at
 * file scope, so the templates can name it as a component type.
 */
#include "engine/anim/AnimationCurve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/Ease.h"
#include "engine/bundle/Template.h"
#include "engine/data/JsonRecord.h"
#include "support/EngineFixture.h"

using namespace Engine;
using nlohmann::json;

namespace {

TEST(AnimationCurveTest, EmptyCurveIsZeroAndOneKeyIsAConstant) {
  AnimationCurve none;
  EXPECT_EQ(none.Evaluate(-3), 0.0f);
  EXPECT_EQ(none.Evaluate(5), 0.0f);
  EXPECT_EQ(none.lastKeyTime(), 0.0f);
  // With one key the tangents 5 and -5 have no segment to act on, so 7 holds before, at and after
  // the key.
  AnimationCurve one{{2, 7, 5, -5}};
  for (float t : {-10.0f, 2.0f, 2.5f, 100.0f}) EXPECT_EQ(one.Evaluate(t), 7.0f) << t;
  EXPECT_EQ(one.lastKeyTime(), 2.0f);
}

TEST(AnimationCurveTest, HermiteBetweenKeysExactAtKeysAndClampedOutside) {
  // Keys (0, 0, out 1) (2, 4, in 3, out -1) (3, 1, in 0). Worked by hand:
  // t = 1 on [0, 2]: dt = 2, s = 0.5 → h00 = 0.5, h10 = 0.125, h01 = 0.5, h11 = −0.125
  //   0.5·0 + 0.125·2·1 + 0.5·4 − 0.125·2·3 = 0.25 + 2 − 0.75 = 1.5
  // t = 0.5 on [0, 2]: s = 0.25 → h10 = 0.140625, h01 = 0.15625, h11 = −0.046875
  //   0.140625·2·1 + 0.15625·4 − 0.046875·2·3 = 0.28125 + 0.625 − 0.28125 = 0.625
  // t = 2.5 on [2, 3]: dt = 1, s = 0.5 → 0.5·4 + 0.125·1·(−1) + 0.5·1 − 0.125·1·0 = 2.375
  AnimationCurve c{{0, 0, 0, 1}, {2, 4, 3, -1}, {3, 1, 0, 0}};
  struct Case {
    float t, value;
  } cases[] = {{-1, 0}, {0, 0}, {0.5f, 0.625f}, {1, 1.5f}, {2, 4}, {2.5f, 2.375f}, {3, 1}, {9, 1}};
  for (auto [t, value] : cases) EXPECT_NEAR(c.Evaluate(t), value, 1e-6f) << "t = " << t;
  EXPECT_EQ(c.lastKeyTime(), 3.0f);
}

TEST(AnimationCurveTest, KeysAreKeptInTimeOrder) {
  AnimationCurve c{{1, 10, 0, 0}, {0, 0, 0, 0}};
  ASSERT_EQ(c.length(), 2);
  EXPECT_EQ(c.keys()[0].time, 0.0f);
  // AddKey returns the index where the key lands: 0.5 goes between 0 and 1, index 1, and then 2
  // goes last, index 3.
  EXPECT_EQ(c.AddKey(0.5f, 3), 1);
  EXPECT_EQ(c.AddKey(2, 1), 3);
  EXPECT_EQ(c.Evaluate(0.5f), 3.0f);
  EXPECT_EQ(c.lastKeyTime(), 2.0f);
  // Keys of equal time: the later one starts the next segment.
  AnimationCurve step{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 5, 0, 0}, {2, 5, 0, 0}};
  // This segment runs from 0 to 0 with flat tangents, so it stays 0 right up to the jump at time
  // 1.
  EXPECT_EQ(step.Evaluate(0.999f), 0.0f);
  EXPECT_EQ(step.Evaluate(1), 5.0f);
}

TEST(AnimationCurveTest, LinearAndEaseInOutMakers) {
  AnimationCurve line = AnimationCurve::Linear(0, 0, 2, 10);
  EXPECT_NEAR(line.Evaluate(0.5f), 2.5f, 1e-5f);
  EXPECT_NEAR(line.Evaluate(1.5f), 7.5f, 1e-5f);
  AnimationCurve s = AnimationCurve::EaseInOut(0, 0, 1, 1);
  // At s = 0.25 this is 3·0.0625 − 2·0.015625 = 0.15625, where a straight line would give 0.25.
  EXPECT_NEAR(s.Evaluate(0.25f), 0.15625f, 1e-6f);  // 3s² − 2s³
  EXPECT_NEAR(s.EvaluateAsEase(0.5f), 0.5f, 1e-6f);
}

TEST(AnimationCurveTest, JsonFormReadsKeysInAnyOrderAndRefusesOtherShapes) {
  AnimationCurve c;
  // Members left out of a key read as 0, and the keys end up sorted although the text gives the
  // later one first.
  ASSERT_TRUE(FromJsonValue(json::parse(R"({"keys": [{"time": 2, "value": 1}, {"time": 0, "outTangent": 2}]})"), c));
  ASSERT_EQ(c.length(), 2);
  EXPECT_EQ(c.keys()[0], (Keyframe{0, 0, 0, 2}));
  EXPECT_EQ(c.keys()[1], (Keyframe{2, 1, 0, 0}));
  EXPECT_EQ(ToJsonValue(c), json::parse(R"({"keys": [{"time": 0, "value": 0, "inTangent": 0, "outTangent": 2},
                                                     {"time": 2, "value": 1, "inTangent": 0, "outTangent": 0}]})"));
  // A refused value must leave the curve untouched, even when the text is well formed down to a
  // single wrong member.
  AnimationCurve kept = c;
  JsonField field = c;
  EXPECT_FALSE(field.set(json::parse(R"({"keys": [{"time": "soon"}]})")));
  EXPECT_FALSE(field.set(json::parse(R"([1, 2])")));
  EXPECT_EQ(c, kept);
}

// A component as scene code writes one: a curve and an ease as saved fields.
class ReelLike : public Script {
 public:
  AnimationCurve startCurve;
  Ease ease = Ease::InOutCirc;
  // These names are the keys under "fields" in the templates below, and the failure test looks for
  // one of them in the error.
  void Fields(FieldVisitor& v) override {
    v.Field("startCurve", startCurve);
    v.Field("ease", ease);
  }
};
ORVANE_REGISTER_COMPONENT(ReelLike);

class CurveFieldTest : public EngineTest::EngineFixture {};

TEST_F(CurveFieldTest, TemplatesCarryCurvesAndEasesAndClonesCopyThem) {
  json tree = json::parse(R"({"name": "reel", "components": [{"type": "ReelLike", "fields": {
      "startCurve": {"keys": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1, "inTangent": 2}]},
      "ease": 20}}]})");
  auto made = Template::FromJson(tree, "reel");
  ASSERT_TRUE(made) << made.error;
  auto instance = (*made)->Instantiate();
  ASSERT_TRUE(instance) << instance.error;
  auto* reel = (*instance)->GetComponent<ReelLike>();
  ASSERT_NE(reel, nullptr);
  EXPECT_EQ(reel->startCurve, (AnimationCurve{{0, 0, 0, 0}, {0.5f, 1, 2, 0}}));
  // The template stores the ease as its number, 20. OutCirc differs from the member's default, so
  // this can't pass on a field that was never read.
  EXPECT_EQ(reel->ease, Ease::OutCirc);

  ReelLike& copy = Instantiate(*reel);
  EXPECT_EQ(copy.startCurve, reel->startCurve);
  EXPECT_EQ(copy.ease, Ease::OutCirc);
  copy.startCurve.AddKey(1, 0);  // a copy, not a shared curve
  EXPECT_EQ(reel->startCurve.length(), 2);
}

TEST_F(CurveFieldTest, CurveOfTheWrongFormFailsTheTemplate) {
  json tree = json::parse(R"({"name": "reel", "components": [{"type": "ReelLike", "fields": {
      "startCurve": [[0, 0, 0, 0]]}}]})");
  // Parsing the template succeeds even with the wrong form; the field is refused at Instantiate,
  // and the error has to name it.
  auto made = Template::FromJson(tree, "reel");
  ASSERT_TRUE(made) << made.error;
  auto instance = (*made)->Instantiate();
  EXPECT_FALSE(instance);
  EXPECT_NE(instance.error.find("startCurve"), std::string::npos) << instance.error;
}

}  // namespace
