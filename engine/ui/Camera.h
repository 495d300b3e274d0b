#pragma once
// Camera: what the frame is seen through. The software renderer uses the first enabled camera
// on an active object (Camera::main()): the frame is cleared to its `backgroundColor`, and after
// everything is drawn the components on its object that are IRenderImageHooks post-process it,
// in component order: each gets the frame so far as source and a destination of the same size
// (starting as a copy of the source); its destination becomes the frame. Without a camera the
// renderer clears to its own clearColor and runs no hooks. A hook that can tell which pixels its
// pass changes says so (RenderImageReach): one that changes nothing is skipped, and one that
// changes part of the frame is run over that part alone.
//
// Saved fields: "backgroundColor".

#include <optional>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/PixelRect.h"

namespace Engine {

class Texture2D;

// The after-render hook, for a Behaviour on the camera's object (disabled ones are skipped).
class ORVANE_API IRenderImageHook {
 public:
  virtual ~IRenderImageHook() = default;
  virtual void OnRenderImage(const Texture2D& source, Texture2D& destination) = 0;
  // The pixels this frame's pass may change over `source` (a frame): outside them the destination
  // keeps the source's pixels; an empty rectangle when the pass changes nothing. nullopt (the
  // default): the whole frame, as far as the hook can tell.
  virtual std::optional<PixelRect> RenderImageReach(const Texture2D& /*source*/) { return std::nullopt; }
  // The pass for a destination that holds the source outside `reach` (the rectangle
  // RenderImageReach gave): it draws every pixel of `reach`, and may draw pixels outside it too,
  // as the whole pass would draw them. The default draws the whole pass.
  virtual void OnRenderImage(const Texture2D& source, Texture2D& destination, PixelRect /*reach*/) {
    OnRenderImage(source, destination);
  }
};

class ORVANE_API Camera : public Behaviour {
 public:
  Color backgroundColor = Color::black();

  // Screen width ÷ height; 1 when the screen has no height.
  float aspect() const;

  // The first enabled camera on an active object (hierarchy order), or nullptr.
  static Camera* main();

  void Fields(FieldVisitor& v) override;
};

}  // namespace Engine
