#pragma once
// Renderer: draws the scene's UI into a frame of the screen's size. Rendering costs time, so it
// runs only when asked: Renderer::Enable(true) installs the active renderer into the frame loop's
// render phase; headless runs and most tests leave it off and draw on demand with Render().
//
// The active renderer is a SoftwareRenderer unless another one (a window) is installed.

#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

class ORVANE_API Renderer {
 public:
  virtual ~Renderer() = default;

  // Draws one frame of the current scene.
  virtual void Render() = 0;
  // A copy of the last frame drawn (0 × 0 before the first).
  virtual std::shared_ptr<Texture2D> Capture() const = 0;

  // Writes Capture() as a PNG file, atomically. Returns false (logged as an error) when there is
  // no frame yet or the file cannot be written.
  bool SaveScreenshot(const std::string& path) const;

  // The renderer the frame loop uses; made (a SoftwareRenderer) at the first call.
  static Renderer& Active();
  // Replaces the active renderer (nullptr restores a SoftwareRenderer); keeps the enabled state.
  static void Install(std::unique_ptr<Renderer> renderer);
  // On: the active renderer draws every frame in the render phase. Off (default): it does not.
  static void Enable(bool on);
  static bool enabled();
};

}  // namespace Engine
