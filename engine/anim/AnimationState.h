#pragma once
// AnimationState: plays a SkeletonData's animations on numbered tracks.
//
//   AnimationState state(data);
//   state.SetAnimation(0, "idle", true);
//   state.SetAnimation(1, "wave", false)->mixDuration = 0.2f;   // fades in over 0.2 s
//   state.Update(Time::deltaTime());
//   state.Apply(pose);                                           // pose.world(), pose.skinning()
//
// Tracks are applied in increasing number over the rest pose: each track's animation sets the
// joint channels it animates, so a higher track overrides a lower one where both animate the same
// joint. An entry that replaces another on its track cross-fades from the one it replaced
// (which keeps playing meanwhile) over its mixDuration; a mix duration of 0 switches at once. An
// empty animation fades its track out to what lies beneath, then the track is cleared; with a mix
// duration of 0 the track is cleared at once. A track's entry that does not loop holds its last
// frame once it is complete. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/anim/SkeletonData.h"
#include "engine/anim/SkeletonPose.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API TrackEntry {
 public:
  bool loop = false;      // repeat the animation; set by SetAnimation
  float mixDuration = 0;  // seconds of cross-fade from the entry it replaced; writable until the fade ends

  int trackIndex() const { return trackIndex_; }
  // The animation, or nullptr for an empty animation.
  const SkeletonAnimation* animation() const { return animation_; }
  // The animation's name; "<empty>" for an empty animation.
  const std::string& animationName() const { return name_; }
  bool isEmpty() const { return animation_ == nullptr; }
  float trackTime() const { return trackTime_; }  // seconds since the entry was set
  float mixTime() const { return mixTime_; }      // seconds of its fade so far
  // The time inside the animation: trackTime wrapped by the duration when looping, else held at
  // the duration.
  float animationTime() const;
  // True once a non-looping entry has played to its end (never for a looping one).
  bool isComplete() const;
  // The entry this one fades from, while the fade lasts; else nullptr.
  const std::shared_ptr<TrackEntry>& mixingFrom() const { return mixingFrom_; }

 private:
  friend class AnimationState;
  std::shared_ptr<const SkeletonData> data_;  // keeps animation_ valid for as long as the entry lives
  const SkeletonAnimation* animation_ = nullptr;
  std::string name_;
  int trackIndex_ = 0;
  float trackTime_ = 0;
  float mixTime_ = 0;
  std::shared_ptr<TrackEntry> mixingFrom_;
};

class ORVANE_API AnimationState {
 public:
  float defaultMix = 0;  // seconds: the mixDuration SetAnimation gives new entries

  // Throws std::invalid_argument for a null data.
  explicit AnimationState(std::shared_ptr<const SkeletonData> data);

  // Plays `name` on `track` (replacing its entry, cross-fading by the new entry's mixDuration) and
  // returns the new entry. Throws std::invalid_argument for an animation the data does not have
  // or a negative track.
  std::shared_ptr<TrackEntry> SetAnimation(int track, std::string_view name, bool loop);
  // Fades the track out over `mixDuration` seconds to what lies beneath, then clears it; 0 (or
  // less) clears it at once. Returns the empty entry (current while the fade lasts). Throws
  // std::invalid_argument for a negative track.
  std::shared_ptr<TrackEntry> SetEmptyAnimation(int track, float mixDuration);
  // The track's entry, or nullptr when the track is empty (or negative).
  std::shared_ptr<TrackEntry> GetCurrent(int track) const;
  // Empties a track / every track at once, with no fade.
  void ClearTrack(int track);
  void ClearTracks();

  // Advances every track by `delta` seconds (negative or NaN counts as 0).
  void Update(float delta);
  // Sets `pose` to the rest pose, applies the tracks and makes its matrices. Throws
  // std::invalid_argument for a pose of other data.
  void Apply(SkeletonPose& pose) const;

  // Numbers of the tracks that hold an entry, in increasing order.
  std::vector<int> tracks() const;
  const SkeletonData& data() const { return *data_; }
  const std::shared_ptr<const SkeletonData>& sharedData() const { return data_; }

 private:
  std::shared_ptr<TrackEntry> Replace(int track, std::shared_ptr<TrackEntry> entry);
  // The entry and the entries it fades from advance together; a finished fade lets go of them.
  static void Advance(TrackEntry& entry, float delta);

  std::shared_ptr<const SkeletonData> data_;
  std::map<int, std::shared_ptr<TrackEntry>> tracks_;
};

}  // namespace Engine
