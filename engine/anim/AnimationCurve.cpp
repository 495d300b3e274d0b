/*
 * Evaluates a keyed curve as cubic Hermite segments, found by binary search in a key list held in
 * time order. That order is the one invariant: the constructors and the setter sort, AddKey
 * inserts in place, and Evaluate relies on it without checking.
 */
#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/data/JsonRecord.h"

namespace Engine {
namespace {

bool Earlier(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

}  // namespace

AnimationCurve::AnimationCurve(std::initializer_list<Keyframe> keys) : keys_(keys) { SortKeys(); }
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) { SortKeys(); }

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  // Equal times would divide by zero below, so the curve becomes a constant at valueStart and
  // valueEnd is dropped.
  if (timeStart == timeEnd) return AnimationCurve{{timeStart, valueStart, 0, 0}};
  float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
  return AnimationCurve{{timeStart, valueStart, 0, slope}, {timeEnd, valueEnd, slope, 0}};
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve{{timeStart, valueStart, 0, 0}};
  return AnimationCurve{{timeStart, valueStart, 0, 0}, {timeEnd, valueEnd, 0, 0}};
}

void AnimationCurve::keys(std::vector<Keyframe> value) {
  keys_ = std::move(value);
  SortKeys();
}

int AnimationCurve::AddKey(Keyframe key) {
  // upper_bound lands after equal times: adding time 1 to keys at 0, 1, 1, 2 returns index 3.
  auto at = std::upper_bound(keys_.begin(), keys_.end(), key, Earlier);
  auto placed = keys_.insert(at, key);
  return static_cast<int>(placed - keys_.begin());
}

void AnimationCurve::SortKeys() {
  if (!std::is_sorted(keys_.begin(), keys_.end(), Earlier)) std::stable_sort(keys_.begin(), keys_.end(), Earlier);
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0.0f;
  // Also NaN: every comparison is false, so it reads as before the first key.
  if (!(time > keys_.front().time)) return keys_.front().value;
  // Handles a single key too, and guarantees that the search below finds a later key, so next is
  // never end().
  if (time >= keys_.back().time) return keys_.back().value;
  // The segment [k0, k1) holding time; k0.time <= time < k1.time, so dt > 0.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k0 = *(next - 1);
  const Keyframe& k1 = *next;
  float dt = k1.time - k0.time;
  float s = (time - k0.time) / dt;
  float s2 = s * s;
  float s3 = s2 * s;
  // Tangents are slopes per time unit while s runs from 0 to 1, hence the factor dt. Halfway, the
  // weights are 0.5, 0.125, 0.5 and -0.125.
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

AnimationCurve::operator JsonField() & {
  return JsonField{[this] { return ToJsonValue(*this); },
                   [this](const nlohmann::json& j) {
                     // Reads into a temporary so that a failed read leaves this curve as it was.
                     AnimationCurve read;
                     if (!FromJsonValue(j, read)) return false;
                     *this = std::move(read);
                     return true;
                   }};
}

}  // namespace Engine
