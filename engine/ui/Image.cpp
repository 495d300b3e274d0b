/*
 * Gives an image its sprite and works out where it is drawn. Awake turns spriteName into a sprite
 * through one process-wide loader, so the loader must be installed before images wake.
 * GetDrawingRect and SetNativeSize combine that sprite's rect with the RectTransform.
 */
#include "engine/ui/Image.h"

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/platform/Log.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(Image);

namespace {
// Built on first use, so it is ready even when called during another file's static initialization.
Image::SpriteLoader& Loader() {
  static Image::SpriteLoader loader;
  return loader;
}
}  // namespace

void Image::SetSpriteLoader(SpriteLoader loader) { Loader() = std::move(loader); }

void Image::Awake() {
  if (sprite_ || spriteName.empty()) return;
  // Calling an empty std::function throws, hence the test; without a loader the warning below is
  // still logged.
  if (Loader()) sprite_ = Loader()(spriteName);
  if (!sprite_) Log::Warning("Image: no sprite for texture asset \"" + spriteName + "\" on " + gameObject().name());
}

RectTransform* Image::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

void Image::SetNativeSize() {
  RectTransform* rt = rectTransform();
  if (!sprite_ || !rt) return;
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, sprite_->rect().width);
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, sprite_->rect().height);
}

Rect Image::GetDrawingRect() const {
  RectTransform* rt = rectTransform();
  if (!rt) return {};
  Rect r = rt->rect();
  if (!preserveAspect || !sprite_ || r.width <= 0 || r.height <= 0) return r;
  float spriteRatio = sprite_->rect().width / sprite_->rect().height;
  float rectRatio = r.width / r.height;
  Vector2 pivot = rt->pivot();
  // The wider shape keeps its full width, the other its full height. A 50x50 sprite in a 200x100
  // rectangle (1 < 2) gets width 100, and with pivot.x 0.5 x moves by 50.
  if (spriteRatio > rectRatio) {
    float height = r.width / spriteRatio;
    r.y += (r.height - height) * pivot.y;
    r.height = height;
  } else {
    float width = r.height * spriteRatio;
    r.x += (r.width - width) * pivot.x;
    r.width = width;
  }
  return r;
}

void Image::Fields(FieldVisitor& v) {
  v.Field("color", color);
  v.Field("sprite", ObjectField{[this]() -> Object* { return sprite_.get(); },
                                [this](Object* o) {
                                  if (!o) {
                                    sprite_.reset();
                                    return true;
                                  }
                                  auto* s = dynamic_cast<Sprite*>(o);
                                  if (!s) return false;
                                  // Shares the sprite's existing ownership; a new shared_ptr made
                                  // from the raw pointer would delete it a second time.
                                  std::shared_ptr<Sprite> held = s->weak_from_this().lock();
                                  if (!held) return false;  // not made by Sprite::Create
                                  sprite_ = std::move(held);
                                  return true;
                                }});
  v.Field("spriteName", spriteName);
  v.Field("preserveAspect", preserveAspect);
  v.Field("raycastTarget", raycastTarget);
}

}  // namespace Engine
