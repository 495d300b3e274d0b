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
// An Image with a material takes its pixels from the material's shader (Image.h). The first enabled camera (Camera::main()) sets the clear colour
// instead of `clearColor`, and its object's IRenderImageHooks post-process the finished frame
// (Camera.h).
// Drawing is in bands of rows on the thread pool where the area to draw is large; blending is done
// in bytes where the colours are bytes (a sprite's texels under a tint within [0, 1]).
// A pixel is covered when its centre lies inside the rectangle. Rotation is not followed: an image
// fills the bounds of its rectangle's corners.
//
// Only what changed is drawn again. Every frame the renderer lists what it would draw (each image,
// text and skeleton with the pixels it covers and a fingerprint of everything its pixels follow
// from: its rectangle, colour, sprite, texture, material, text and font, posed mesh) and compares
// the list with the last frame's: the pixels of what appeared, went, moved or changed, old and new
// places, are cleared and drawn again with everything that covers them, in order; the rest of the
// canvases' picture is kept. A camera effect that can tell its reach (Camera.h) is run over that
// alone and skipped at rest; the GUI is drawn again where it or what is under it changed. The
// pixels are those of a whole redraw (drawDamageOnly = false draws every frame whole).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/Export.h"
#include "engine/ui/PixelRect.h"
#include "engine/ui/Renderer.h"

namespace Engine {

class ORVANE_API SoftwareRenderer : public Renderer {
 public:
  Color clearColor = Color::black();  // what shows where no image draws
  bool drawDamageOnly = true;         // false: every frame is drawn whole (comparisons, tests)

  SoftwareRenderer();
  ~SoftwareRenderer() override;

  void Render() override;
  std::shared_ptr<Texture2D> Capture() const override;
  // The last frame's RGBA bytes, row 0 at the top, without a copy; valid until the next Render.
  const std::vector<uint8_t>& pixels() const;
  // Pixels of the canvases' picture the last Render drew again (the frame's area when whole).
  int64_t lastDrawnPixels() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Engine
