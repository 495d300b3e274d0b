#include "engine/anim/AnimationState.h"

#include <gtest/gtest.h>

#include <cmath>

#include "SkeletonTestFiles.h"

using namespace Engine;

namespace {

constexpr int Hip = 1, Arm = 2;

class SkeletonAnimationStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = SkeletonTest::Rig();
    ASSERT_TRUE(data);
    state.emplace(data);
    pose.emplace(*data);
  }
  // Advances and poses.
  const SkeletonPose& After(float seconds) {
    state->Update(seconds);
    state->Apply(*pose);
    return *pose;
  }
  float ArmDegrees() const {
    Quaternion q = pose->local()[Arm].rotation;
    return 2 * std::atan2(q.z, q.w) * Mathf::Rad2Deg;
  }

  std::shared_ptr<SkeletonData> data;
  std::optional<AnimationState> state;
  std::optional<SkeletonPose> pose;
};

TEST_F(SkeletonAnimationStateTest, SetAnimationGivesTheTrackEntryAndUnknownNamesThrow) {
  std::shared_ptr<TrackEntry> entry = state->SetAnimation(0, "slide", true);
  ASSERT_TRUE(entry);
  EXPECT_EQ(state->GetCurrent(0), entry);
  EXPECT_EQ(entry->animationName(), "slide");
  EXPECT_EQ(entry->trackIndex(), 0);
  EXPECT_TRUE(entry->loop);
  EXPECT_EQ(state->GetCurrent(1), nullptr);
  EXPECT_EQ(state->GetCurrent(-1), nullptr);

  EXPECT_THROW(state->SetAnimation(0, "missing", true), std::invalid_argument);
  EXPECT_EQ(state->GetCurrent(0), entry);  // the track is left as it was
  EXPECT_THROW(state->SetAnimation(-1, "slide", true), std::invalid_argument);
  EXPECT_THROW(state->SetEmptyAnimation(-1, 0), std::invalid_argument);
  EXPECT_THROW(AnimationState(nullptr), std::invalid_argument);
  auto other = SkeletonTest::Rig();
  SkeletonPose foreign(*other);
  EXPECT_THROW(state->Apply(foreign), std::invalid_argument);

  // Reading what track 0 plays and playing it once on track 1.
  state->SetAnimation(1, state->GetCurrent(0)->animationName(), false);
  EXPECT_EQ(state->GetCurrent(1)->animationName(), "slide");
  EXPECT_FALSE(state->GetCurrent(1)->loop);
  EXPECT_EQ(state->tracks(), (std::vector<int>{0, 1}));
}

TEST_F(SkeletonAnimationStateTest, LoopingWrapsAndOnceHoldsTheLastFrame) {
  auto looping = state->SetAnimation(0, "slide", true);
  After(2.5f);
  EXPECT_FLOAT_EQ(looping->animationTime(), 0.5f);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {1, 0, 0}));
  EXPECT_FALSE(looping->isComplete());

  auto once = state->SetAnimation(0, "slide", false);
  After(1.5f);
  EXPECT_FALSE(once->isComplete());
  After(1.0f);
  EXPECT_TRUE(once->isComplete());
  EXPECT_FLOAT_EQ(once->animationTime(), 2.0f);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {2, 4, 0}));
  EXPECT_EQ(state->GetCurrent(0), once);  // a complete entry stays current
}

TEST_F(SkeletonAnimationStateTest, HigherTracksLayerOverLowerOnes) {
  state->SetAnimation(0, "slide", true);
  state->SetAnimation(1, "blink", true);
  After(1.0f);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {2, 0, 0}));  // track 0
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].scale, {2, 2, 2}));        // track 1

  // Both animate the arm's rotation: track 1 wins over track 0 wherever both play.
  state->ClearTracks();
  state->SetAnimation(0, "turn", true);   // at 1.25 s: 0.25 s into its loop, 22.5 degrees
  state->SetAnimation(2, "nod", false);   // held at its end, 90 degrees
  After(1.25f);
  EXPECT_NEAR(ArmDegrees(), 90.0f, 1e-3f);
  state->ClearTrack(2);
  state->Apply(*pose);
  EXPECT_NEAR(ArmDegrees(), 22.5f, 1e-3f);
  EXPECT_EQ(state->tracks(), (std::vector<int>{0}));
}

TEST_F(SkeletonAnimationStateTest, MixDurationCrossFadesFromThePreviousPose) {
  state->SetAnimation(0, "slide", true);
  After(1.0f);  // hip at (2, 0, 0)
  auto next = state->SetAnimation(0, "blink", true);
  next->mixDuration = 1.0f;
  ASSERT_TRUE(next->mixingFrom());
  EXPECT_EQ(next->mixingFrom()->animationName(), "slide");

  // Halfway: slide has gone on to 1.5 s, (2, 2, 0), blended with blink's rest translation; scale
  // halfway between the rest (1) and blink at 0.5 s (2).
  After(0.5f);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {1, 1, 0}));
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].scale, {1.5f, 1.5f, 1.5f}));

  After(0.5f);  // the fade is over: blink alone, and the old entry is let go
  EXPECT_EQ(next->mixingFrom(), nullptr);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {0, 0, 0}));
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].scale, {2, 2, 2}));

  // A mix duration of 0 (the default) switches at once.
  state->SetAnimation(0, "slide", true);
  After(0.5f);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {1, 0, 0}));
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].scale, {1, 1, 1}));

  // defaultMix gives new entries their mix duration.
  state->defaultMix = 0.25f;
  EXPECT_FLOAT_EQ(state->SetAnimation(0, "turn", true)->mixDuration, 0.25f);
}

TEST_F(SkeletonAnimationStateTest, EmptyAnimationClearsAtOnceOrFadesOut) {
  // With mix duration 0 every track is cleared at once, back to the rest pose: the way a
  // caller clears tracks 0..N for a skeleton with N animations.
  state->SetAnimation(0, "slide", true);
  state->SetAnimation(1, "turn", true);
  After(1.0f);
  const int n = static_cast<int>(data->animations().size());
  for (int track = 0; track <= n; ++track) {
    auto empty = state->SetEmptyAnimation(track, 0);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->animationName(), "<empty>");
  }
  EXPECT_TRUE(state->tracks().empty());
  state->Apply(*pose);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {0, 0, 0}));
  EXPECT_NEAR(ArmDegrees(), 0.0f, 1e-3f);

  // With a mix duration the track fades to the rest pose, then empties.
  state->SetAnimation(0, "slide", false);
  After(1.0f);  // (2, 0, 0)
  auto empty = state->SetEmptyAnimation(0, 1.0f);
  EXPECT_EQ(state->GetCurrent(0), empty);
  After(0.5f);  // slide at 1.5 s, (2, 2, 0), half faded
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {1, 1, 0}));
  After(0.5f);
  EXPECT_EQ(state->GetCurrent(0), nullptr);
  EXPECT_TRUE(Vector3::Near(pose->local()[Hip].translation, {0, 0, 0}));
}

TEST_F(SkeletonAnimationStateTest, PoseGivesWorldAndSkinningMatrices) {
  state->SetAnimation(0, "turn", false);
  const SkeletonPose& posed = After(1.0f);
  // The arm joint stands at (0, 1); its vertices at y = 2 swing 90 degrees to its left.
  EXPECT_TRUE(Vector3::Near(posed.world()[Arm].MultiplyPoint({0, 0, 0}), {0, 1, 0}));
  ASSERT_EQ(posed.skinning().size(), 2u);
  std::vector<Vector3> p = posed.SkinnedPositions();
  EXPECT_TRUE(Vector3::Near(p[4], {-1, 0.5f, 0}));
  EXPECT_TRUE(Vector3::Near(p[5], {-1, 1.5f, 0}));
  EXPECT_TRUE(Vector3::Near(p[0], {-0.5f, 0, 0}));  // on the hip, which did not move

  state->SetAnimation(0, "slide", false);
  After(1.0f);  // hip (2, 0, 0), carrying the arm
  p = pose->SkinnedPositions();
  EXPECT_TRUE(Vector3::Near(p[0], {1.5f, 0, 0}));
  EXPECT_TRUE(Vector3::Near(p[5], {2.5f, 2, 0}));
}

TEST_F(SkeletonAnimationStateTest, EntryOutlivesItsStateSafely) {
  std::shared_ptr<TrackEntry> entry = state->SetAnimation(0, "wave", true);
  state.reset();
  pose.reset();
  data.reset();
  ASSERT_TRUE(entry->animation());
  EXPECT_EQ(entry->animation()->name, "wave");
  EXPECT_FLOAT_EQ(entry->animation()->duration, 2.0f);
}

}  // namespace
