// Draws the README's pictures of the sample module's effects (samples/hotupdate/Effects.cpp) on
// the software renderer at 1080 × 1920, on the manual clock, and writes them at a quarter of that
// size:
//   OUT/lucky-wheel.png   the wheel at full speed, 1.5 s into its spin
//   OUT/ripple.png        a ring 0.4 s after a press, spreading from the wheel's hub
//   build/release/bin/effects_pictures OUT      (scripts/pictures-effects.sh runs it)

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Effects.h"
#include "engine/anim/Random.h"
#include "engine/loop/Application.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Texture2D.h"

using namespace Engine;

namespace {

constexpr double Frame = 1.0 / 60;

void Run(double seconds) {
  for (double t = 0; t < seconds - 1e-9; t += Frame) Application::Step(Frame);
}

// The last frame drawn, at a quarter of its size, as a PNG file.
bool Save(const std::string& path) {
  std::shared_ptr<Texture2D> frame = Renderer::Active().Capture();
  frame->filterMode(FilterMode::Bilinear);
  Texture2D small(frame->width() / 4, frame->height() / 4);
  Graphics::Blit(*frame, small);
  const std::vector<uint8_t> png = small.EncodeToPNG();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (f) ok &= std::fclose(f) == 0;
  if (ok) std::printf("effects_pictures: %s (%dx%d, %zu bytes)\n", path.c_str(), small.width(), small.height(), png.size());
  else std::fprintf(stderr, "effects_pictures: %s could not be written\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: effects_pictures OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  std::filesystem::create_directories(out);
  Log::SetStderrMinimum(LogType::Warning);
  Application::UseManualClock();
  Screen::SetResolution(1080, 1920);
  Random::InitState(3);  // the same prize and bars every time
  HotUpdate::ShowEffects("effects_pictures: ");
  Renderer::Enable(true);

  Run(1.5);
  if (!Save(out + "/lucky-wheel.png")) return 1;

  // A press: ClickEmit starts a ring at the hub.
  Input::SetButton(0, true);
  Application::Step(Frame);
  Input::SetButton(0, false);
  Run(0.4);
  if (!Save(out + "/ripple.png")) return 1;
  Application::Reset();
  return 0;
}
