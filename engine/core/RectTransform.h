#pragma once
// RectTransform: the placement of a UI object as a rectangle relative to its parent's rectangle.
// The rectangle's size follows the parent's size between the anchors plus sizeDelta; the pivot
// sits at anchoredPosition from the anchors' reference point.

#include "engine/core/Transform.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API RectTransform : public Transform {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  Vector2 anchorMin() const { return anchorMin_; }       // = (0.5, 0.5)
  void anchorMin(Vector2 value) { Set(anchorMin_, value); }
  Vector2 anchorMax() const { return anchorMax_; }       // = (0.5, 0.5)
  void anchorMax(Vector2 value) { Set(anchorMax_, value); }
  Vector2 pivot() const { return pivot_; }               // = (0.5, 0.5), fraction of the rectangle
  void pivot(Vector2 value) { Set(pivot_, value); }
  Vector2 anchoredPosition() const { return anchoredPosition_; }  // pixels from the anchor point
  void anchoredPosition(Vector2 value) { Set(anchoredPosition_, value); }
  Vector2 sizeDelta() const { return sizeDelta_; }       // = (100, 100): size beyond the anchors' span
  void sizeDelta(Vector2 value) { Set(sizeDelta_, value); }

  // Lower-left and upper-right corners relative to the anchors.
  Vector2 offsetMin() const { return anchoredPosition_ - Vector2::Scale(sizeDelta_, pivot_); }
  void offsetMin(Vector2 value);
  Vector2 offsetMax() const { return anchoredPosition_ + Vector2::Scale(sizeDelta_, Vector2::one() - pivot_); }
  void offsetMax(Vector2 value);

  // The rectangle in local coordinates (origin at the pivot).
  Rect rect() const;
  // Sets the size along one axis, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // A RectTransform's local position is derived: anchor reference point + anchoredPosition.
  Vector3 localPosition() const override;
  void localPosition(Vector3 value) override;

  void Fields(FieldVisitor& v) override;

 private:
  Vector2 ParentSize() const;
  Vector2 AnchorReference() const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchoredPosition_;
  Vector2 sizeDelta_{100, 100};
  float z_ = 0;
};

}  // namespace Engine
