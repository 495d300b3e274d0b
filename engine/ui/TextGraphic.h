#pragma once
// TextGraphic: what the two UI text components share, a UTF-8 text drawn inside its object's
// RectTransform rectangle (see TextLayout.h for the fonts, the line breaks and the placement). The
// renderer draws texts under a Canvas in hierarchy order, among the images: each glyph's coverage,
// in `color`, alpha blended over what is there.
//
// Saved fields: "text", "color", "fontSize", "horizontalAlignment" and "verticalAlignment" (as
// integers: Left 0, Center 1, Right 2; Top 0, Middle 1, Bottom 2), "wrap", "direction" (Auto 0,
// LeftToRight 1, RightToLeft 2); "font", a reference to a
// Font asset (cloning keeps the same font; templates cannot name assets, so they leave it none);
// "fontName", the name of a font asset that supplies the font when the text wakes without one
// (through Font::SetFontLoader). Code sets fonts with font(...).

#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextLayout.h"

namespace Engine {

class RectTransform;

class ORVANE_API TextGraphic : public Behaviour {
 public:
  std::string text;                 // UTF-8; "" draws nothing
  Color color = Color::black();     // of the glyphs; alpha scales their coverage
  float fontSize;                   // canvas units (pixels at scale factor 1); set by each component
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::Left;
  VerticalAlignment verticalAlignment = VerticalAlignment::Top;
  bool wrap = true;                 // break lines at the rectangle's width
  TextDirection direction = TextDirection::Auto;  // paragraphs' base direction; Auto: first strong character
  std::string fontName;             // font asset loaded as the font on waking without one; "" none

  // The text's own font, or nullptr: the default stack (Font::DefaultStack) then draws it. An own
  // font still falls back on the default stack for characters it lacks.
  const std::shared_ptr<Font>& font() const { return font_; }
  void font(std::shared_ptr<Font> value) { font_ = std::move(value); }

  // The object's RectTransform, or nullptr on an object without one.
  RectTransform* rectTransform() const;
  // The text laid out in its rectangle at `scale` pixels per canvas unit; without a RectTransform
  // it has no lines.
  TextLayout Layout(float scale = 1) const;

  void Fields(FieldVisitor& v) override;

 protected:
  explicit TextGraphic(float defaultFontSize) : fontSize(defaultFontSize) {}
  // Loads `fontName` when no font is set; a name that loads nothing is logged as a warning.
  void Awake() override;

 private:
  std::shared_ptr<Font> font_;
};

}  // namespace Engine
