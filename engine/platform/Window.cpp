#include "engine/platform/Window.h"

#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"

namespace Engine {
namespace {
int openWindows = 0;  // main thread only, as windows are
}  // namespace

Window::Window() { ++openWindows; }
Window::~Window() { --openWindows; }
bool Window::AnyOpen() { return openWindows > 0; }

void Window::FeedPointer(int x, int y, int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return;
  const double sx = static_cast<double>(Screen::width()) / windowWidth;
  const double sy = static_cast<double>(Screen::height()) / windowHeight;
  // Screen points have their origin at the lower-left corner, y up.
  Input::SetPointer({static_cast<float>((x + 0.5) * sx), static_cast<float>(Screen::height() - (y + 0.5) * sy)});
}

}  // namespace Engine
