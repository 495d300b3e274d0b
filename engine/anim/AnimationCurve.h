#pragma once
// AnimationCurve: a keyed function of time. Between two keys it is the cubic Hermite spline set by
// their values and tangents (the first key's out-tangent, the second's in-tangent); before the
// first key it holds the first key's value, from the last key on the last key's value. Without
// keys it is 0 everywhere; one key makes it a constant.
//
// Saved field:   v.Field("startCurve", startCurve);   (goes through JSON, see operator JsonField)
// JSON form:     {"keys": [{"time": 0, "value": 0, "inTangent": 0, "outTangent": 2}, ...]}
//                (a key's missing entries are 0; keys may come in any order)
// As a record field of JsonRecord (Map), e.g. inside a record read from scene data.
//
// As an ease (tweens): the curve read over [0, lastKeyTime()], see EvaluateAsEase.

#include <initializer_list>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/platform/Export.h"

namespace Engine {

struct ORVANE_API Keyframe {
  float time = 0;        // seconds (or any unit of the curve's input)
  float value = 0;
  float inTangent = 0;   // slope arriving at the key, value per time unit
  float outTangent = 0;  // slope leaving the key, value per time unit

  template <class M>
  void Map(M& m) {
    m("time", time);
    m("value", value);
    m("inTangent", inTangent);
    m("outTangent", outTangent);
  }
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

class ORVANE_API AnimationCurve {
 public:
  AnimationCurve() = default;
  AnimationCurve(std::initializer_list<Keyframe> keys);
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // From (timeStart, valueStart) to (timeEnd, valueEnd): a straight line, or an S with flat ends.
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

  float Evaluate(float time) const;
  // Evaluate(fraction × lastKeyTime()): the curve used as the ease of a tween.
  float EvaluateAsEase(float fraction) const { return Evaluate(fraction * lastKeyTime()); }

  // Keys in time order (keys of equal time keep the order they were given in).
  const std::vector<Keyframe>& keys() const { return keys_; }
  void keys(std::vector<Keyframe> value);
  int length() const { return static_cast<int>(keys_.size()); }
  // Inserts the key after any keys of the same time; returns its index.
  int AddKey(Keyframe key);
  int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }
  // Time of the last key; 0 without keys.
  float lastKeyTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

  // The curve as a saved field (a record field through JSON). Only on a named curve: the field
  // refers to this curve.
  operator JsonField() &;  // NOLINT: lets Fields() write v.Field("name", curve)

  template <class M>
  void Map(M& m) {
    m("keys", keys_);
    SortKeys();  // data may list keys out of order; writing finds them sorted and changes nothing
  }
  friend bool operator==(const AnimationCurve&, const AnimationCurve&) = default;

 private:
  void SortKeys();
  std::vector<Keyframe> keys_;
};

}  // namespace Engine
