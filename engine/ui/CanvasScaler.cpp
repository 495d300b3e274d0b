/*
 * Turns the screen size or a DPI figure into one scale factor for the Canvas on the same object.
 * Canvas::Refresh pulls it through ComputeScaleFactor while the scaler is enabled, and enabling or
 * disabling the scaler calls Refresh so the canvas follows at once. The result is not
 * range-checked here; the canvas's setter ignores values that are not finite and positive.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Fields.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Canvas.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(CanvasScaler);

namespace {

float UnitsPerInch(CanvasScaler::Unit unit) {
  switch (unit) {
    case CanvasScaler::Unit::Centimeters: return 2.54f;
    case CanvasScaler::Unit::Millimeters: return 25.4f;
    case CanvasScaler::Unit::Inches: return 1.0f;
    case CanvasScaler::Unit::Points: return 72.0f;
    case CanvasScaler::Unit::Picas: return 6.0f;
  }
  return 1.0f;
}

}  // namespace

float CanvasScaler::ComputeScaleFactor() const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize:
      return scaleFactor;
    case ScaleMode::ConstantPhysicalSize:
      // At 96 DPI a canvas unit of one point is 96 / 72, about 1.33 pixels.
      return fallbackScreenDPI / UnitsPerInch(physicalUnit);
    case ScaleMode::ScaleWithScreenSize:
      break;
  }
  float byWidth = static_cast<float>(Screen::width()) / referenceResolution.x;
  float byHeight = static_cast<float>(Screen::height()) / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::MatchWidthOrHeight:
      // Blending the logarithms keeps a screen twice as wide and one half as tall at factor 1
      // for match 0.5, which a linear blend would not.
      return std::exp2(Mathf::Lerp(std::log2(byWidth), std::log2(byHeight), matchWidthOrHeight));
    // A 1600 × 900 screen against 800 × 600 gives ratios 2 and 1.5: Expand takes 1.5, Shrink takes
    // 2.
    case ScreenMatchMode::Expand:
      return std::min(byWidth, byHeight);
    case ScreenMatchMode::Shrink:
      return std::max(byWidth, byHeight);
  }
  return 1.0f;
}

void CanvasScaler::OnEnable() {
  if (auto* canvas = GetComponent<Canvas>()) canvas->Refresh();
}

void CanvasScaler::OnDisable() {
  auto* canvas = GetComponent<Canvas>();
  if (!canvas) return;
  // Refresh skips a disabled scaler and would keep its last factor, so the factor goes back to 1
  // before the canvas is resized.
  canvas->scaleFactor(1);
  canvas->Refresh();
}

void CanvasScaler::Fields(FieldVisitor& v) {
  v.Field("uiScaleMode", uiScaleMode);
  v.Field("scaleFactor", scaleFactor);
  v.Field("referenceResolution", referenceResolution);
  v.Field("screenMatchMode", screenMatchMode);
  v.Field("matchWidthOrHeight", matchWidthOrHeight);
  v.Field("physicalUnit", physicalUnit);
  v.Field("fallbackScreenDPI", fallbackScreenDPI);
}

}  // namespace Engine
