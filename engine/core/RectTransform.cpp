#include "engine/core/RectTransform.h"

#include "engine/core/Fields.h"

namespace Engine {

Vector2 RectTransform::ParentSize() const {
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
  anchoredPosition_ = Vector2(value.x, value.y) - AnchorReference();
  z_ = value.z;
}

void RectTransform::offsetMin(Vector2 value) {
  Vector2 offset = value - offsetMin();
  sizeDelta_ -= offset;
  anchoredPosition_ += Vector2::Scale(offset, Vector2::one() - pivot_);
}

void RectTransform::offsetMax(Vector2 value) {
  Vector2 offset = value - offsetMax();
  sizeDelta_ += offset;
  anchoredPosition_ += Vector2::Scale(offset, pivot_);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  sizeDelta_[i] = size - ParentSize()[i] * (anchorMax_[i] - anchorMin_[i]);
}

void RectTransform::Fields(FieldVisitor& v) {
  Transform::Fields(v);
  v.Field("anchorMin", anchorMin_);
  v.Field("anchorMax", anchorMax_);
  v.Field("pivot", pivot_);
  v.Field("anchoredPosition", anchoredPosition_);
  v.Field("sizeDelta", sizeDelta_);
}

}  // namespace Engine
