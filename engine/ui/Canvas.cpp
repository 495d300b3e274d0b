/*
 * Sizes a root canvas so that its units times the scale factor fill the screen, and converts
 * rectangles of the UI tree to screen pixels. Refresh writes the factor and the size; ToScreenRect
 * reads both from the topmost canvas, so its result is as current as that root's last Refresh. A
 * nested canvas's own factor plays no part in the conversion.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/CanvasScaler.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(Canvas);

namespace {

// The nearest enabled canvas strictly above `object`, or nullptr.
Canvas* CanvasAbove(const GameObject& object) {
  // Starting at the parent leaves out canvases on the object itself, so each step of the loop in
  // rootCanvas moves up and the loop ends.
  for (Transform* t = object.transform().parent(); t; t = t->parent()) {
    for (Canvas* c : t->gameObject().GetComponents<Canvas>())
      if (c->enabled() && !c->destroyed()) return c;
  }
  return nullptr;
}

}  // namespace

float Canvas::scaleFactor() const { return scaleFactor_; }

void Canvas::scaleFactor(float value) {
  if (!std::isfinite(value) || value <= 0) return;
  scaleFactor_ = value;
}

bool Canvas::isRootCanvas() const { return CanvasAbove(gameObject()) == nullptr; }

Canvas& Canvas::rootCanvas() {
  Canvas* root = this;
  while (Canvas* above = CanvasAbove(root->gameObject())) root = above;
  return *root;
}

RectTransform* Canvas::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

void Canvas::Refresh() {
  RectTransform* rt = rectTransform();
  if (!rt || !isRootCanvas()) return;
  // The factor has to be in place before the sizes below divide by it: a screen 1600 pixels wide
  // at factor 2 gives a canvas 800 units wide.
  if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->enabled())
    scaleFactor(scaler->ComputeScaleFactor());
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, static_cast<float>(Screen::width()) / scaleFactor_);
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, static_cast<float>(Screen::height()) / scaleFactor_);
}

Rect Canvas::ToScreenRect(const RectTransform& target, Rect local) {
  Canvas& root = rootCanvas();
  RectTransform* rootRect = root.rectTransform();
  if (!rootRect) return {};
  Rect canvasRect = rootRect->rect();
  float factor = root.scaleFactor_;
  Vector2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  for (Vector2 corner : {local.min(), local.max(), Vector2{local.x, local.y + local.height},
                         Vector2{local.x + local.width, local.y}}) {
    Vector3 world = target.TransformPoint(corner);
    // Subtracting the canvas rectangle's minimum puts its lower-left corner at pixel 0 wherever
    // the pivot is. On a canvas spanning -400 to 400 at factor 2, x = -300 becomes pixel 200.
    auto inCanvas = static_cast<Vector2>(rootRect->InverseTransformPoint(world));
    Vector2 screen = (inCanvas - canvasRect.min()) * factor;
    lo = {std::min(lo.x, screen.x), std::min(lo.y, screen.y)};
    hi = {std::max(hi.x, screen.x), std::max(hi.y, screen.y)};
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

void Canvas::Fields(FieldVisitor& v) {
  v.Field("overrideSorting", overrideSorting);
  v.Field("sortingOrder", sortingOrder);
}

}  // namespace Engine
