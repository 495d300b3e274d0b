/*
 * Plays skeleton animations on numbered tracks and cross-fades when one replaces another. Setting
 * an animation links the track's old entry behind the new one. Update moves the times of the whole
 * chain and drops what has faded out; Apply then rebuilds the pose from the setup pose and the
 * entries' current times, so it changes no playback state.
 */
#include "engine/anim/AnimationState.h"

#include <cmath>
#include <stdexcept>

namespace Engine {

namespace {

// Writes the entry's animation at its current time into `local`.
void ApplyAnimation(const TrackEntry& entry, std::vector<JointPose>& local) {
  const SkeletonAnimation* animation = entry.animation();
  // An empty entry leaves the pose as it stands: the setup pose plus the tracks applied before.
  // Fading to empty therefore fades back to that.
  if (!animation) return;
  const float time = entry.animationTime();
  for (const SkeletonChannel& channel : animation->channels) {
    const SkeletonSampler& sampler = animation->samplers[static_cast<size_t>(channel.sampler)];
    JointPose& joint = local[static_cast<size_t>(channel.node)];
    switch (channel.path) {
      case SkeletonChannelPath::Translation: {
        auto v = sampler.Sample(time, false);
        joint.translation = {v[0], v[1], v[2]};
        break;
      }
      case SkeletonChannelPath::Rotation: {
        auto v = sampler.Sample(time, true);
        joint.rotation = {v[0], v[1], v[2], v[3]};
        break;
      }
      case SkeletonChannelPath::Scale: {
        auto v = sampler.Sample(time, false);
        joint.scale = {v[0], v[1], v[2]};
        break;
      }
    }
  }
}

// The entry over `local`, cross-fading from the entry it replaced while the fade lasts.
void ApplyEntry(const TrackEntry& entry, std::vector<JointPose>& local) {
  const TrackEntry* from = entry.mixingFrom().get();
  // A mixDuration of zero, below zero or NaN means no fade, which also keeps the division below
  // valid.
  if (!from || !(entry.mixDuration > 0) || entry.mixTime() >= entry.mixDuration) {
    ApplyAnimation(entry, local);
    return;
  }
  // Both sides start from the same copy, so a joint that only one of them animates blends with the
  // pose beneath.
  std::vector<JointPose> fromPose = local;
  // Recursive because the replaced entry may itself still be fading in from an older one.
  ApplyEntry(*from, fromPose);
  std::vector<JointPose> toPose = local;
  ApplyAnimation(entry, toPose);
  // With mixTime 0.1 and mixDuration 0.4, alpha is 0.25: a quarter of the way to the new entry.
  const float alpha = entry.mixTime() / entry.mixDuration;
  for (size_t i = 0; i < local.size(); ++i) local[i] = JointPose::Blend(fromPose[i], toPose[i], alpha);
}

}  // namespace

float TrackEntry::animationTime() const {
  if (!animation_) return 0;
  const float duration = animation_->duration;
  // For a duration of 2, track time 5 reads at 1 when looping and holds at 2 otherwise. A zero
  // duration skips fmod, which would give NaN.
  if (loop && duration > 0) return std::fmod(trackTime_, duration);
  return std::min(trackTime_, duration);
}

bool TrackEntry::isComplete() const { return !loop && animation_ && trackTime_ >= animation_->duration; }

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
  if (!data_) throw std::invalid_argument("AnimationState: no skeleton data");
}

std::shared_ptr<TrackEntry> AnimationState::Replace(int track, std::shared_ptr<TrackEntry> entry) {
  entry->trackIndex_ = track;
  entry->data_ = data_;
  // Linked even when there is no fade: ApplyEntry then ignores the old entry and the next Update
  // releases it.
  if (auto it = tracks_.find(track); it != tracks_.end()) entry->mixingFrom_ = it->second;
  tracks_[track] = entry;
  return entry;
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int track, std::string_view name, bool loop) {
  if (track < 0) throw std::invalid_argument("AnimationState: track " + std::to_string(track) + " is negative");
  const SkeletonAnimation* animation = data_->FindAnimation(name);
  // Thrown before the track is touched, so an unknown name leaves the current animation playing.
  if (!animation) throw std::invalid_argument("AnimationState: no animation named \"" + std::string(name) + "\"");
  auto entry = std::make_shared<TrackEntry>();
  entry->animation_ = animation;
  entry->name_ = animation->name;
  entry->loop = loop;
  entry->mixDuration = defaultMix;
  return Replace(track, std::move(entry));
}

std::shared_ptr<TrackEntry> AnimationState::SetEmptyAnimation(int track, float mixDuration) {
  if (track < 0) throw std::invalid_argument("AnimationState: track " + std::to_string(track) + " is negative");
  auto entry = std::make_shared<TrackEntry>();
  entry->name_ = "<empty>";
  entry->mixDuration = mixDuration;
  // With no fade to run or nothing to fade from, the track is cleared at once and the returned
  // entry is not on any track.
  if (!(mixDuration > 0) || !tracks_.count(track)) {
    entry->trackIndex_ = track;
    entry->data_ = data_;
    tracks_.erase(track);
    return entry;
  }
  return Replace(track, std::move(entry));
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int track) const {
  auto it = tracks_.find(track);
  return it == tracks_.end() ? nullptr : it->second;
}

void AnimationState::ClearTrack(int track) { tracks_.erase(track); }

void AnimationState::ClearTracks() { tracks_.clear(); }

void AnimationState::Update(float delta) {
  // Negative and NaN steps count as zero, so time never runs backwards.
  if (!(delta > 0)) delta = 0;
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    TrackEntry& entry = *it->second;
    Advance(entry, delta);
    // An empty entry is kept only while it fades something out; after that its track disappears
    // and GetCurrent returns null.
    if (entry.isEmpty() && !entry.mixingFrom_) it = tracks_.erase(it);
    else ++it;
  }
}

void AnimationState::Advance(TrackEntry& entry, float delta) {
  entry.trackTime_ += delta;
  if (!entry.mixingFrom_) return;
  entry.mixTime_ += delta;
  // The outgoing animation keeps moving during the fade. Once the fade ends, the reset below lets
  // go of everything chained behind it.
  Advance(*entry.mixingFrom_, delta);
  if (!(entry.mixTime_ < entry.mixDuration)) entry.mixingFrom_.reset();
}

void AnimationState::Apply(SkeletonPose& pose) const {
  // Channels index the data's nodes: a pose of other data would be written out of range.
  if (&pose.data() != data_.get()) throw std::invalid_argument("AnimationState: the pose is of other skeleton data");
  pose.SetToSetupPose();
  // Tracks write over one another: where two animate the same property of a joint, the one applied
  // later wins.
  for (const auto& [track, entry] : tracks_) ApplyEntry(*entry, pose.local());
  pose.UpdateWorld();
}

std::vector<int> AnimationState::tracks() const {
  std::vector<int> out;
  for (const auto& [track, entry] : tracks_) out.push_back(track);
  return out;
}

}  // namespace Engine
