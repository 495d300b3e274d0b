#pragma once
// CanvasScaler: picks the scale factor of the Canvas on its object, so one layout fits many
// screens. ConstantPixelSize uses `scaleFactor`; ScaleWithScreenSize compares the screen with
// `referenceResolution`; ConstantPhysicalSize keeps sizes in physical units for the screen's DPI.

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API CanvasScaler : public Behaviour {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
  enum class Unit { Centimeters, Millimeters, Inches, Points, Picas };

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;  // scene data
  float scaleFactor = 1;                                  // ConstantPixelSize: screen pixels per unit
  Vector2 referenceResolution{800, 600};                  // ScaleWithScreenSize: the layout's design size, pixels
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;  // ScaleWithScreenSize
  float matchWidthOrHeight = 0;  // MatchWidthOrHeight: 0 scales by width, 1 by height, between blends
  Unit physicalUnit = Unit::Points;  // ConstantPhysicalSize: what one canvas unit measures
  float fallbackScreenDPI = 96;      // ConstantPhysicalSize: dots per inch (the screen reports none)

  // The factor for the current screen size (Screen::width(), Screen::height()):
  //   MatchWidthOrHeight  2^lerp(log2(w / refW), log2(h / refH), match)
  //   Expand              min(w / refW, h / refH)   (the whole layout stays on screen)
  //   Shrink              max(w / refW, h / refH)   (the layout covers the screen)
  float ComputeScaleFactor() const;

  void Fields(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace Engine
