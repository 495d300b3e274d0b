#pragma once
// SoftwareRenderer: the headless renderer. Draws into an RGBA framebuffer of Screen::width() ×
// Screen::height() pixels (row 0 at the top):
//   1. clear to `clearColor`;
//   2. canvases in order of sortingOrder (ties in hierarchy order): each root canvas, and each
//      nested canvas with overrideSorting, draws its subtree except nested overriding canvases;
//   3. within a canvas, every enabled Image on an active object in hierarchy order (parents
//      before children, siblings in order): its sprite stretched over its drawing rectangle with
//      nearest sampling, multiplied by `color`, alpha blended over what is there; an image without
//      a sprite fills its rectangle with `color`; every enabled Text or TextLabel in the same order
//      among them: its glyphs' coverage in its colour, alpha blended, clipped to the frame (see
//      TextGraphic.h). A build without text (ORVANE_NO_TEXT, the browser's) skips this step.
//   4. then, within the canvas, every enabled SkeletonGraphic on an active object in hierarchy
//      order: its posed mesh's triangles fitted into its rectangle (SkeletonGraphic.h), in index
//      order, alpha blended.
//   5. after the camera's post-effects (below), the immediate-mode GUI's draw list (GUI.h): each
//      text's glyphs in its colour, alpha blended, clipped to its rectangle.
// An Image with a material takes its pixels from the material's shader (Image.h), run in bands
// of rows on the thread pool. The first enabled camera (Camera::main()) sets the clear colour
// instead of `clearColor`, and its object's IRenderImageHooks post-process the finished frame
// (Camera.h).
// Images of 64 Ki pixels or more are drawn in bands of rows on the thread pool; blending is done
// in bytes where the colours are bytes (a sprite's texels under a tint within [0, 1]).
// A pixel is covered when its centre lies inside the rectangle. Rotation is not followed: an image
// fills the bounds of its rectangle's corners.

#include <vector>

#include "engine/platform/Export.h"
#include "engine/ui/Renderer.h"

namespace Engine {

class Image;
class Canvas;
class TextGraphic;
class SkeletonGraphic;
class Camera;
class Material;
class TextLayout;

class ORVANE_API SoftwareRenderer : public Renderer {
 public:
  Color clearColor = Color::black();  // what shows where no image draws

  void Render() override;
  std::shared_ptr<Texture2D> Capture() const override;

 private:
  void Draw(Canvas& canvas, const Image& image);
  void Draw(Canvas& canvas, const TextGraphic& text);
  void Draw(Canvas& canvas, SkeletonGraphic& graphic);
  // Frame pixels [x0, x1) × [y0, y1) of an image without material whose tint's channels are in
  // [0, 1], in bytes: `texelX` the texel column of each pixel column, `top` and `height` the
  // rectangle's rows. Without a texture, a fill of the tint, which must be opaque.
  void DrawBytes(const Texture2D* texture, Rect spriteRect, Color32 tint, const std::vector<int>& texelX, float top,
                 float height, int x0, int x1, int y0, int y1);
  // Glyphs of a layout whose box's top-left corner is at (boxLeft, boxTop) frame pixels, inside
  // the frame pixels [clipX0, clipX1) × [clipY0, clipY1).
  void DrawGlyphs(const TextLayout& layout, float boxLeft, float boxTop, Color color, int clipX0, int clipY0,
                  int clipX1, int clipY1);
  void DrawGUI();
  // Frame pixels [x0, x1) × [y0, y1) of an image at (left, top, width, height), rows down.
  void DrawWithMaterial(const Material& material, const Texture2D* texture, Rect spriteRect, Color tint, float left,
                        float top, float width, float height, int x0, int x1, int y0, int y1);
  void RunRenderImageHooks(Camera& camera);

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> frame_;
};

}  // namespace Engine
