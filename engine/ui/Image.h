#pragma once
// Image: a UI graphic on a RectTransform object. It shows its sprite stretched over the object's
// rectangle, tinted by `color`; without a sprite it is a rectangle of solid `color`. Images are
// drawn by the renderer under a Canvas, in hierarchy order. With a `material` the image's pixels
// come from its shader instead, the sprite's texture as source (a white texel without a sprite),
// uv the point of the sprite in that texture; the result is tinted and alpha blended the same way.
// The material is set by code and not saved.
//
// Saved fields: "color"; "sprite", a reference to a Sprite asset (cloning keeps the same sprite;
// templates cannot name assets, so they leave it none); "spriteName", the name of a texture asset
// that supplies the sprite when the image wakes without one (how templates give images their
// pictures: the sprite loader, installed by whoever opens the bundles, turns the name into a
// sprite); "preserveAspect"; "raycastTarget". Code sets sprites with sprite(...).

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/Material.h"
#include "engine/ui/Sprite.h"

namespace Engine {

class RectTransform;

class ORVANE_API Image : public Behaviour {
 public:
  Color color = Color::white();  // tint multiplied into the sprite (or the fill without one); scene data
  bool preserveAspect = false;   // draw the sprite at its own aspect ratio inside the rectangle
  bool raycastTarget = true;     // whether pointer events may hit this image
  std::string spriteName;        // texture asset loaded as the sprite on waking without one; "" none

  // Turns a texture asset's name into a sprite, or nullptr when there is none of that name.
  using SpriteLoader = std::function<std::shared_ptr<Sprite>(const std::string& name)>;
  // One for the process; empty (the default) loads nothing.
  static void SetSpriteLoader(SpriteLoader loader);

  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void sprite(std::shared_ptr<Sprite> value) { sprite_ = std::move(value); }

  // The material override; nullptr (the default) draws with the default UI material.
  const std::shared_ptr<Material>& material() const { return material_; }
  void material(std::shared_ptr<Material> value) { material_ = std::move(value); }

  // The object's RectTransform, or nullptr on an object without one.
  RectTransform* rectTransform() const;
  // Sizes the rectangle to the sprite rect's pixel size, keeping the anchors. Does nothing
  // without a sprite or a RectTransform.
  void SetNativeSize();
  // Where the picture is drawn, in the RectTransform's local coordinates: its rectangle, or with
  // `preserveAspect` the largest part of it at the sprite's aspect ratio, placed by the pivot.
  Rect GetDrawingRect() const;

  void Fields(FieldVisitor& v) override;

 protected:
  // Loads `spriteName` when no sprite is set; a name that loads nothing is logged as a warning.
  void Awake() override;

 private:
  std::shared_ptr<Sprite> sprite_;
  std::shared_ptr<Material> material_;
};

}  // namespace Engine
