#pragma once
// Camera: what the frame is seen through. The software renderer uses the first enabled camera
// on an active object (Camera::main()): the frame is cleared to its `backgroundColor`, and after
// everything is drawn the components on its object that are IRenderImageHooks post-process it,
// in component order: each gets the frame so far as source and a destination of the same size
// (starting as a copy of the source); its destination becomes the frame. Without a camera the
// renderer clears to its own clearColor and runs no hooks.
//
// Saved fields: "backgroundColor".

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

class Texture2D;

// The after-render hook, for a Behaviour on the camera's object (disabled ones are skipped).
class ORVANE_API IRenderImageHook {
 public:
  virtual ~IRenderImageHook() = default;
  virtual void OnRenderImage(const Texture2D& source, Texture2D& destination) = 0;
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
