#pragma once
// Window: a desktop window that shows the frames and feeds the mouse to Input. The player opens
// one with --window (an SDL2 window, apps/player); headless runs have none.
//
//   while (window->PumpEvents()) {     // pointer moves and buttons reach Input
//     Application::Frame();
//     window->Present(rgba, w, h);     // the frame just drawn, scaled to the window
//   }
//
// The window may be smaller than the screen: it shows the whole frame scaled, and a pointer over
// it is fed as the screen point under the window pixel's centre. Main thread only.

#include <cstdint>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API Window {
 public:
  virtual ~Window();

  // True while a window shows the frames: content that would end itself after a while (a demo)
  // may then run on for the person at the window until it is closed.
  static bool AnyOpen();

  // Handles what happened since the last call. False once the window was closed (or the process
  // was asked to end).
  virtual bool PumpEvents() = 0;
  // Shows a frame of width × height RGBA pixels, row 0 at the top.
  virtual void Present(const uint8_t* rgba, int width, int height) = 0;

  // ---- for implementations
  Window();
  // Feeds Input the pointer at window pixel (x, y), origin at the window's top-left corner, y
  // down, for a window of windowWidth × windowHeight pixels showing the whole screen.
  static void FeedPointer(int x, int y, int windowWidth, int windowHeight);
};

}  // namespace Engine
