/*
 * Derives the rectangle and local position from anchors, pivot and offsets at each call, asking
 * the parent for its own rectangle on the way. No derived value is stored, so a parent's new size
 * shows at once; setters convert their input back into sizeDelta_ and anchoredPosition_.
 */
#include "engine/core/RectTransform.h"

#include "engine/core/Fields.h"

namespace Engine {

Vector2 RectTransform::ParentSize() const {
  // Without a RectTransform parent the anchors span nothing, so sizeDelta_ alone is the size.
  auto* p = dynamic_cast<const RectTransform*>(parent());
  return p ? p->rect().size() : Vector2::zero();
}

Rect RectTransform::rect() const {
  Vector2 size = Vector2::Scale(ParentSize(), anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
  auto* p = dynamic_cast<const RectTransform*>(parent());
  if (!p) return Vector2::zero();
  Rect pr = p->rect();
  Vector2 anchor = anchorMin_ + Vector2::Scale(anchorMax_ - anchorMin_, pivot_);
  return pr.min() + Vector2::Scale(pr.size(), anchor);
}

Vector3 RectTransform::localPosition() const {
  Vector2 p = AnchorReference() + anchoredPosition_;
  return {p.x, p.y, z_};
}

void RectTransform::localPosition(Vector3 value) {
  Set(anchoredPosition_, Vector2(value.x, value.y) - AnchorReference());
  Set(z_, value.z);
}

// Keeps the opposite corner in place: with pivot 0.5, size 100 and position 0, moving this corner
// from -50 to -70 gives size 120 and position -10, so offsetMax stays 50.
void RectTransform::offsetMin(Vector2 value) {
  Vector2 offset = value - offsetMin();
  Set(sizeDelta_, sizeDelta_ - offset);
  Set(anchoredPosition_, anchoredPosition_ + Vector2::Scale(offset, Vector2::one() - pivot_));
}

void RectTransform::offsetMax(Vector2 value) {
  Vector2 offset = value - offsetMax();
  Set(sizeDelta_, sizeDelta_ + offset);
  Set(anchoredPosition_, anchoredPosition_ + Vector2::Scale(offset, pivot_));
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  Vector2 delta = sizeDelta_;
  // A parent 200 wide with anchors 0.25 and 0.75 spans 100, so a size of 150 stores 50.
  delta[i] = size - ParentSize()[i] * (anchorMax_[i] - anchorMin_[i]);
  Set(sizeDelta_, delta);
}

void RectTransform::Fields(FieldVisitor& v) {
  Transform::Fields(v);
  Vector2 values[] = {anchorMin_, anchorMax_, pivot_, anchoredPosition_, sizeDelta_};
  v.Field("anchorMin", values[0]);
  v.Field("anchorMax", values[1]);
  v.Field("pivot", values[2]);
  v.Field("anchoredPosition", values[3]);
  v.Field("sizeDelta", values[4]);
  Set(anchorMin_, values[0]);
  Set(anchorMax_, values[1]);
  Set(pivot_, values[2]);
  Set(anchoredPosition_, values[3]);
  Set(sizeDelta_, values[4]);
}

}  // namespace Engine
