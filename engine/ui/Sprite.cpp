/*
 * Checks that a pixel rectangle lies within its texture, then makes a sprite that shares ownership
 * of that texture.
 */
#include "engine/ui/Sprite.h"

#include <stdexcept>

namespace Engine {

// The base class is initialised first, so the name is read before the move empties `texture`.
Sprite::Sprite(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot)
    : Object(texture->name()), texture_(std::move(texture)), rect_(rect), pivot_(pivot) {}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot) {
  if (!texture) throw std::invalid_argument("Sprite: texture is absent");
  // Touching the far edge is allowed: in a texture 64 wide, x 32 takes width 32 but not 33. A NaN
  // fails too.
  bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                rect.x + rect.width <= static_cast<float>(texture->width()) &&
                rect.y + rect.height <= static_cast<float>(texture->height());
  if (!inside) throw std::invalid_argument("Sprite: rect is empty or outside the texture");
  return std::shared_ptr<Sprite>(new Sprite(std::move(texture), rect, pivot));
}

}  // namespace Engine
