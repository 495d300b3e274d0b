/*
 * Keeps one process-wide renderer and an on/off flag, and ties them to the frame loop's render
 * phase. Active makes a software renderer on demand, Install swaps the object, and Enable sets or
 * clears the phase handler. Screenshots go through whatever the renderer last captured, encoded as
 * PNG.
 */
#include "engine/ui/Renderer.h"

#include <filesystem>

#include "engine/loop/Application.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/Log.h"
#include "engine/ui/SoftwareRenderer.h"

namespace Engine {
namespace {

struct RendererState {
  std::unique_ptr<Renderer> active;
  bool enabled = false;
};

RendererState& State() {
  static RendererState state;
  return state;
}

}  // namespace

bool Renderer::SaveScreenshot(const std::string& path) const {
  std::vector<uint8_t> png = Capture()->EncodeToPNG();
  if (png.empty()) {
    Log::Error("Renderer: no frame drawn yet for screenshot " + path);
    return false;
  }
  try {
    WriteFileAtomic(path, png);
  } catch (const std::filesystem::filesystem_error& e) {
    Log::Error("Renderer: cannot write screenshot " + path + ": " + e.what());
    return false;
  }
  return true;
}

Renderer& Renderer::Active() {
  if (!State().active) State().active = std::make_unique<SoftwareRenderer>();
  return *State().active;
}

// Destroys the previous renderer, so a reference taken earlier from Active must not be used after
// this call. A null argument leaves the slot empty, and the next Active fills it.
void Renderer::Install(std::unique_ptr<Renderer> renderer) { State().active = std::move(renderer); }

void Renderer::Enable(bool on) {
  State().enabled = on;
  if (!on) {
    Application::SetPhaseHandler(FramePhase::Render, {});
    return;
  }
  // Looks the renderer up each frame, so a later Install takes effect without re-enabling.
  Application::SetPhaseHandler(FramePhase::Render, [] { Active().Render(); });
}

bool Renderer::enabled() { return State().enabled; }

}  // namespace Engine
