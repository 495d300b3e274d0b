#pragma once
// Sprite: a rectangle of a texture with a pivot, the picture a UI image shows. Sprites are
// assets: code holds them by std::shared_ptr (Create makes them so; a sprite's saved reference in
// an Image relies on it).

#include <memory>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

class ORVANE_API Sprite : public Object, public std::enable_shared_from_this<Sprite> {
 public:
  // `rect` in texture pixels (x from the left, y from the top row, as the texture stores rows);
  // `pivot` as a fraction of the rect ((0.5, 0.5) is its centre). Throws std::invalid_argument
  // when the texture is absent or the rect is empty or reaches outside the texture.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f});

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }

 private:
  Sprite(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot);

  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
};

}  // namespace Engine
