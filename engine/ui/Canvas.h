#pragma once
// Canvas: the root of a UI tree. A root canvas's RectTransform covers the screen: its size is the
// screen size divided by the scale factor, so one canvas unit is scaleFactor screen pixels. The
// factor comes from a CanvasScaler on the same object, or stays as set. The size is brought up to
// date when the canvas is enabled, every frame (Update) and before each render (Refresh).
//
// A canvas inside another canvas only groups drawing: with `overrideSorting` on it draws at its own
// `sortingOrder` among the other canvases; otherwise it draws in its parent's order.

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

class RectTransform;

class ORVANE_API Canvas : public Behaviour {
 public:
  bool overrideSorting = false;  // nested canvases: draw at sortingOrder instead of in the parent's order
  int32_t sortingOrder = 0;      // lower draws first; root canvases and overriding nested ones

  // Screen pixels per canvas unit. Default 1; written by the CanvasScaler on the same object.
  float scaleFactor() const;
  // Values that are not finite and positive are ignored (the factor stays as it was).
  void scaleFactor(float value);

  // True when no enabled canvas is above this one.
  bool isRootCanvas() const;
  // The topmost enabled canvas above this one, or this one.
  Canvas& rootCanvas();
  RectTransform* rectTransform() const;

  // A root canvas takes its scaler's factor and sizes its rectangle to screen / factor, keeping
  // its anchors. A nested canvas, or one on an object without a RectTransform, is left as it is.
  void Refresh();

  // A rectangle given in `target`'s local coordinates, as screen pixels (origin at the lower-left
  // corner, y up), through this canvas's root. Rotation is not followed: the result bounds the
  // rectangle's corners.
  Rect ToScreenRect(const RectTransform& target, Rect local);

  void Fields(FieldVisitor& v) override;

 protected:
  void OnEnable() override { Refresh(); }
  void Update() override { Refresh(); }

 private:
  float scaleFactor_ = 1;
};

}  // namespace Engine
