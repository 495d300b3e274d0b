/*
 * Drives tweens frame by frame on a stepped clock and compares the values they write, the frame
 * they start in and the moment their completions run with results worked out by hand. Most tests
 * tween the float of a local Holder through a getter and a setter, chain settings on the returned
 * handle, then step frames and read the float back. Tweens live in one store shared by the whole
 * process, so the fixture empties it around each test. The handle is only a reference into that
 * store: it can be asked about or ended after the tween has gone.
 */
#include "engine/anim/Tween.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/core/RectTransform.h"
#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

class TweenTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A tween left by an earlier test would advance in this test's frames and be counted by
    // activeCount.
    Tween::KillAll();
  }
  void TearDown() override {
    // Tweens go first and the base fixture last, the reverse of SetUp.
    Tween::KillAll();
    EngineFixture::TearDown();
  }
  // A plain engine object holding one float, the target of most tweens here.
  struct Holder : Object {
    float value = 0;
    Vector3 v3;
  };
  // Frames are at most 1/3 s (longer ones are cut), so longer spans take several.
  static void Run(double seconds) {
    // Rounds to whole frames of 0.125 s: 0.5 gives 4 frames and 1.5 gives 12. Pass multiples of
    // 0.125, since 0.3 would run only 2 frames, or 0.25 s. The step is exact in binary, so summing
    // it adds no rounding error.
    Application::StepFrames(static_cast<int>(seconds / 0.125 + 0.5), 0.125);
  }
  // Getter and setter hold h by reference, and h is also the target that the tween is tied to. The
  // tween comes back with the default ease and no completion, to be changed by the caller before
  // the first frame.
  static Tween FloatTo(Holder& h, float end, float duration) {
    return Tween::To<float>(h, [&h] { return h.value; }, [&h](float v) { h.value = v; }, end, duration);
  }
};

// Makes a tween in its first Update.
class MakesInUpdate : public Script {
 public:
  std::function<void()> make;
  void Update() override {
    // The function is moved out before it is called, so later Updates find it empty and do
    // nothing.
    if (make) std::exchange(make, nullptr)();
  }
};

// A tween made outside a frame is active at once but plays only from its first advance, which
// counts the whole delta: 0.25 s of 1 s towards 10 gives 2.5, and three more frames end it at
// exactly 10.
TEST_F(TweenTest, MadeBetweenFramesAdvancesInTheNextFrameByThatFramesDelta) {
  Holder h;
  Tween t = FloatTo(h, 10, 1).SetEase(Ease::Linear);
  EXPECT_TRUE(t.IsActive());
  EXPECT_FALSE(t.IsPlaying());
  EXPECT_EQ(h.value, 0.0f);
  Application::Step(0.25);
  EXPECT_TRUE(t.IsPlaying());
  EXPECT_FLOAT_EQ(h.value, 2.5f);
  Application::StepFrames(3, 0.25);
  EXPECT_EQ(h.value, 10.0f);
  EXPECT_FALSE(t.IsActive());
}

// The frame that makes the tween also starts it, with 0 s elapsed, so the value stays 4. The
// frames after it give 4 + 10 · 0.25 = 6.5, then 11.5 at 0.75 s and 14 at 1 s.
TEST_F(TweenTest, MadeInUpdateFirstAdvancesInThatFramesPhaseWithNothingElapsed) {
  Holder h;
  h.value = 4;
  Tween t;
  auto* maker = GameObject::Create("maker").AddComponent<MakesInUpdate>();
  maker->make = [&] { t = FloatTo(h, 14, 1).SetEase(Ease::Linear); };
  Application::Step(0.25);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t.IsPlaying());  // started: its start value was read in this frame's phase
  EXPECT_EQ(h.value, 4.0f);
  h.value = 0;  // the start is already taken: this write is overwritten
  Application::Step(0.25);
  EXPECT_FLOAT_EQ(h.value, 6.5f);
  Application::StepFrames(2, 0.25);
  EXPECT_FLOAT_EQ(h.value, 11.5f);
  EXPECT_TRUE(t.IsActive());
  Application::Step(0.25);
  EXPECT_EQ(h.value, 14.0f);
  EXPECT_FALSE(t.IsActive());
}

// The zero-length tween completes in the first frame, and its completion makes the second one
// while the phase is running. That one is left unstarted until the next frame.
TEST_F(TweenTest, MadeInsideTheTweenPhaseWaitsForTheNextFrame) {
  Holder a, b;
  Tween second;
  FloatTo(a, 1, 0).OnComplete([&] { second = FloatTo(b, 10, 1).SetEase(Ease::Linear); });
  Application::Step(0.25);
  EXPECT_EQ(a.value, 1.0f);
  ASSERT_TRUE(second.IsActive());
  EXPECT_FALSE(second.IsPlaying());
  EXPECT_EQ(b.value, 0.0f);
  Application::Step(0.125);  // counts from the frame it was made in: 0.125 s
  EXPECT_FLOAT_EQ(b.value, 1.25f);
}

// Even without a duration nothing happens on creation: the end value and the one completion come
// with the first frame.
TEST_F(TweenTest, DurationZeroOrLessCompletesAtTheFirstAdvance) {
  for (float duration : {0.0f, -1.0f}) {
    Holder h;
    int completions = 0;
    Tween t = FloatTo(h, 3, duration).OnComplete([&] { ++completions; });
    EXPECT_EQ(completions, 0);
    Application::Step(0.02);
    EXPECT_EQ(h.value, 3.0f) << duration;
    EXPECT_EQ(completions, 1) << duration;
    EXPECT_FALSE(t.IsActive());
    Application::Step(0.02);
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(TweenTest, DefaultEaseIsOutQuad) {
  Holder h;
  FloatTo(h, 100, 1);
  Run(0.5);
  // OutQuad at half time is 1 − (1 − 0.5)² = 0.75, so 75 of 100, where a linear ease would give
  // 50.
  EXPECT_FLOAT_EQ(h.value, 75.0f);
}

TEST_F(TweenTest, TweensAdvanceAndCompleteInTheOrderTheyWereMade) {
  Holder h;
  for (const char* name : {"a", "b", "c"}) {
    // The lambdas hold this string by value because they run after the loop pass has ended.
    std::string n = name;
    Tween::To<float>(
        h, [&h] { return h.value; },
        [&h, n](float v) {
          h.value = v;
          Journal().push_back(n);
        },
        1, 0.1f)
        .OnComplete([n] { Journal().push_back(n + ".done"); });
  }
  Application::Step(0.05);
  Application::Step(0.05);
  // The first frame is half of each 0.1 s tween and gives one write each. In the second, each
  // completion directly follows the last write of its own tween instead of waiting for the others.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a", "b", "c", "a", "a.done", "b", "b.done", "c", "c.done"}));
}

// A relative tween adds its share to whatever the value is, so neither overwrites the other:
// 1000.3 − 200 + 77.7. The eases and lengths differ to make the overlap uneven, and 40 frames of
// 1/60 s (0.67 s) outlast both.
TEST_F(TweenTest, TwoRelativeTweensOnOneValueBothLand) {
  Holder h;
  h.value = 1000.3f;
  Tween::To<float>(h, [&h] { return h.value; }, [&h](float v) { h.value = v; }, -200, 0.5f)
      .SetRelative()
      .SetEase(Ease::InOutCirc);
  Tween::To<float>(h, [&h] { return h.value; }, [&h](float v) { h.value = v; }, 77.7f, 0.31f)
      .SetRelative()
      .SetEase(Ease::OutBack);
  Application::StepFrames(40, 1.0 / 60);
  EXPECT_FLOAT_EQ(h.value, 1000.3f - 200 + 77.7f);
  EXPECT_EQ(Tween::activeCount(), 0u);
}

TEST_F(TweenTest, ARelativeTweenLandsExactlyOnStartPlusChange) {
  const float starts[] = {0.1f, 1000.3f, -7.77f};
  const float changes[] = {0.7f, -200.0f, 3.3f};
  for (int i = 0; i < 3; ++i) {
    Holder h;
    h.value = starts[i];
    Tween::To<float>(h, [&h] { return h.value; }, [&h](float v) { h.value = v; }, changes[i], 1)
        .SetRelative()
        .SetEase(Ease::InOutSine);
    // One frame more than the 60 that make a second, so that rounding in the summed deltas cannot
    // leave the tween just short of its end.
    Application::StepFrames(61, 1.0 / 60);
    // Compared bit for bit: the many small additions on the way must leave no rounding behind in
    // the final value.
    EXPECT_EQ(h.value, starts[i] + changes[i]) << i;
  }
}

TEST_F(TweenTest, RelativeMoveWithACurveReadsTheCurveOverItsLastKeyTime) {
  // The reel's start move: down by d along a curve whose keys end at time 2.
  GameObject& reel = GameObject::Create("reel");
  reel.transform().localPosition({5, 300, 0});
  AnimationCurve curve = AnimationCurve::Linear(0, 0, 2, 1);
  Tween::LocalMoveY(reel.transform(), -200, 0.5f).SetRelative().SetEase(curve);
  Application::Step(0.125);  // fraction 0.25 → curve(0.5) = 0.25
  // 300 − 200 · 0.25 = 250.
  EXPECT_NEAR(reel.transform().localPosition().y, 250, 1e-3f);
  Application::StepFrames(3, 0.125);
  EXPECT_EQ(reel.transform().localPosition(), (Vector3{5, 100, 0}));

  // A curve whose last value is 0.5 covers half the distance.
  GameObject& other = GameObject::Create("other");
  Tween::LocalMoveY(other.transform(), 80, 0.2f).SetRelative().SetEase(AnimationCurve::Linear(0, 0, 1, 0.5f));
  Application::StepFrames(10, 0.1);
  EXPECT_FLOAT_EQ(other.transform().localPosition().y, 40);
}

// A plain Kill leaves the value where the last frame put it and drops the completion, while
// Kill(true) writes the end and runs it. The second tween starts from the 5 left behind, so
// half-way to 20 is 12.5.
TEST_F(TweenTest, KillStopsWhereItIsAndKillWithCompletionEnds) {
  Holder h;
  int completions = 0;
  Tween t = FloatTo(h, 10, 1).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
  Run(0.5);
  t.Kill();
  EXPECT_FALSE(t.IsActive());
  Run(2.5);
  EXPECT_FLOAT_EQ(h.value, 5.0f);
  EXPECT_EQ(completions, 0);

  Tween u = FloatTo(h, 20, 1).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
  Run(0.5);
  EXPECT_FLOAT_EQ(h.value, 12.5f);
  u.Kill(true);
  EXPECT_EQ(h.value, 20.0f);
  EXPECT_EQ(completions, 1);
  // Ending a tween that has already ended does nothing, so the count stays at 1.
  u.Kill(true);
  u.Complete();
  Run(1.5);
  EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, CompleteWritesTheEndOnceEvenBeforeTheFirstAdvance) {
  Holder h;
  h.value = 2;
  int completions = 0;
  // The completion reads t by reference, which works because it runs from the Complete call below,
  // after t has been assigned. The tween is already inactive by then, which is what stops the
  // inner Complete from recursing.
  Tween t = FloatTo(h, 8, 1).OnComplete([&] {
    ++completions;
    EXPECT_FALSE(t.IsActive());
    t.Complete();  // from its own completion: nothing more
  });
  t.Complete();
  EXPECT_EQ(h.value, 8.0f);
  EXPECT_EQ(completions, 1);
  Run(1.5);
  EXPECT_EQ(completions, 1);

  // Relative, completed half-way: the rest of the change is added.
  Tween r = FloatTo(h, 4, 1).SetRelative().SetEase(Ease::Linear);
  Run(0.5);
  EXPECT_FLOAT_EQ(h.value, 10.0f);
  // Started at 8, the tween has added 2 of its 4 by now; Complete adds the other 2, giving 12.
  r.Complete();
  EXPECT_EQ(h.value, 12.0f);
}

TEST_F(TweenTest, TweenOfADestroyedTargetEndsSilently) {
  struct Case {
    const char* name;
    bool immediate;
  } cases[] = {{"Destroy", false}, {"DestroyImmediate", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& object = GameObject::Create("moved");
    Transform& transform = object.transform();
    int completions = 0;
    Tween t = Tween::LocalMove(transform, {10, 0, 0}, 1).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
    Run(0.5);
    float x = transform.localPosition().x;
    EXPECT_FLOAT_EQ(x, 5.0f);
    if (c.immediate) {
      DestroyImmediate(object);
      EXPECT_FALSE(t.IsActive());
    } else {
      Destroy(object);
      EXPECT_TRUE(t.IsActive());  // the object lives until the end of the frame
    }
    // Goes well past the tween's 1 s, so a tween that had outlived its object would have completed
    // and raised the count. From here on only the handle is used, since the transform is gone.
    Run(1.5);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(completions, 0);
    t.Complete();
    EXPECT_EQ(completions, 0);
  }
  EXPECT_EQ(Tween::activeCount(), 0u);
}

TEST_F(TweenTest, HandlesStaySafeAfterTheirTweenIsGone) {
  Tween none;
  none.Kill();
  none.Complete();
  none.SetEase(Ease::InBack).SetRelative().OnComplete([] {});
  EXPECT_FALSE(none.IsActive());
  Holder h;
  Tween t = FloatTo(h, 1, 0.1f);
  Application::StepFrames(3, 0.1);  // ended and dropped from the store
  EXPECT_FALSE(t.IsActive());
  EXPECT_FALSE(t.IsPlaying());
  // The completion would fail the test if an ended tween still accepted and ran it.
  t.SetEase(Ease::InBack).OnComplete([] { ADD_FAILURE(); });
  t.Complete();
  t.Kill(true);
  EXPECT_EQ(h.value, 1.0f);
}

// The use count tells how many completions are still held: the local pointer and two captured
// copies make 3. One tween is killed and the other runs out in a 0.2 s frame, and either way the
// copy must go, or captured objects would live on.
TEST_F(TweenTest, ACompletionIsReleasedWhenItsTweenEnds) {
  auto token = std::make_shared<int>(0);
  Holder h;
  Tween killed = FloatTo(h, 1, 1).OnComplete([token] {});
  FloatTo(h, 1, 0.1f).OnComplete([token] {});
  EXPECT_EQ(token.use_count(), 3);
  killed.Kill();
  Application::Step(0.2);
  EXPECT_EQ(token.use_count(), 1);
}

// The throwing tween was made first and so advances first; the one behind it must still get its
// turn in the same frame. The failed tween ends without its completion.
TEST_F(TweenTest, AFailingSetterEndsOnlyItsOwnTween) {
  Holder a, b;
  int completions = 0;
  Tween bad = Tween::To<float>(a, [] { return 0.0f; }, [](float) { throw std::runtime_error("boom"); }, 1, 1)
                  .OnComplete([&] { ++completions; });
  Tween good = FloatTo(b, 1, 1).SetEase(Ease::Linear);
  Run(0.5);
  EXPECT_FALSE(bad.IsActive());
  EXPECT_TRUE(good.IsActive());
  EXPECT_FLOAT_EQ(b.value, 0.5f);
  Run(0.5);
  EXPECT_EQ(b.value, 1.0f);
  EXPECT_EQ(completions, 0);
}

TEST_F(TweenTest, ShortcutsMoveScaleAndResizeTheirTransform) {
  GameObject& object = GameObject::Create("o");
  GameObject& parent = GameObject::Create("p");
  parent.transform().localPosition({100, 0, 0});
  // With false the child keeps its local position of zero and so starts at world x = 100. Move
  // works in world space: half-way to 110 is 105, and the end is local x = 10.
  object.transform().SetParent(&parent.transform(), false);
  GameObject& ui = GameObject::Create("ui", GameObject::Kind::UI);
  // The cast relies on an object of the UI kind having a RectTransform as its transform.
  auto& rect = static_cast<RectTransform&>(ui.transform());
  rect.sizeDelta({100, 50});

  Tween::Move(object.transform(), {110, 20, 0}, 1).SetEase(Ease::Linear);
  Tween::Scale(object.transform(), 3, 1).SetEase(Ease::Linear);
  Tween::AnchorPos(rect, {40, -40}, 1).SetEase(Ease::Linear);
  Tween::SizeDelta(rect, {300, 250}, 1).SetEase(Ease::Linear);
  Run(0.5);
  EXPECT_TRUE(Vector3::Near(object.transform().position(), {105, 10, 0}));
  EXPECT_TRUE(Vector3::Near(object.transform().localScale(), {2, 2, 2}));
  EXPECT_TRUE(Vector3::Near(rect.anchoredPosition(), Vector2{20, -20}));
  EXPECT_TRUE(Vector3::Near(rect.sizeDelta(), Vector2{200, 150}));
  Run(0.5);
  EXPECT_TRUE(Vector3::Near(object.transform().localPosition(), {10, 20, 0}));
  EXPECT_EQ(rect.sizeDelta(), (Vector2{300, 250}));
}

TEST_F(TweenTest, SettingsAfterTheStartApplyExceptTheRelativeMode) {
  Holder h;
  Tween t = FloatTo(h, 10, 1).SetEase(Ease::Linear);
  Application::Step(0.25);
  t.SetRelative();  // too late: stays absolute
  t.SetEase(Ease::InQuad);
  Application::Step(0.25);
  // The new ease is applied to the whole elapsed fraction, not only to the time left. The linear
  // ease would have written 5 here.
  EXPECT_FLOAT_EQ(h.value, 2.5f);  // 10 · 0.5²
  Run(0.5);
  EXPECT_EQ(h.value, 10.0f);
}

}  // namespace
