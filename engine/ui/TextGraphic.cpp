/*
 * Connects a text's settings to its saved fields and its layout. The font comes from the saved
 * reference or, failing that, by name in Awake; Layout puts it ahead of the default fonts and
 * works everything out again on each call.
 */
#include "engine/ui/TextGraphic.h"

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/platform/Log.h"

namespace Engine {

void TextGraphic::Awake() {
  if (font_ || fontName.empty()) return;
  font_ = Font::Load(fontName);
  if (!font_) Log::Warning("Text: no font for font asset \"" + fontName + "\" on " + gameObject().name());
}

RectTransform* TextGraphic::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

TextLayout TextGraphic::Layout(float scale) const {
  RectTransform* rt = rectTransform();
  if (!rt) return {};
  Rect r = rt->rect();
  // Box and font size take the same scale: at scale 2, a 100 by 20 rectangle with size 14 is laid
  // out as 200 by 40 with size 28.
  TextBox box{r.width * scale, r.height * scale, horizontalAlignment, verticalAlignment, wrap, direction};
  return TextLayout::Make(text, TextLayout::StackWith(font_), fontSize * scale, box);
}

void TextGraphic::Fields(FieldVisitor& v) {
  v.Field("text", text);
  v.Field("color", color);
  v.Field("fontSize", fontSize);
  v.Field("horizontalAlignment", horizontalAlignment);
  v.Field("verticalAlignment", verticalAlignment);
  v.Field("wrap", wrap);
  v.Field("direction", direction);
  v.Field("font", ObjectField{[this]() -> Object* { return font_.get(); },
                              [this](Object* o) {
                                if (!o) {
                                  font_.reset();
                                  return true;
                                }
                                auto* f = dynamic_cast<Font*>(o);
                                if (!f) return false;
                                // The field hands over a raw pointer, so shared ownership is
                                // recovered from the font itself; a refusal leaves the current
                                // font in place.
                                std::shared_ptr<Font> held = f->weak_from_this().lock();
                                if (!held) return false;  // not made by a Font loader
                                font_ = std::move(held);
                                return true;
                              }});
  // Awake reads this only while no font is set, so a restored reference wins over the name.
  v.Field("fontName", fontName);
}

}  // namespace Engine
