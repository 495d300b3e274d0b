#pragma once
// Input: the mouse (or the primary touch) as the frame code reads it. A window feeds it, or a test
// does; frame code reads it.
//
//   Input::SetPointer({120, 40});      // fed: screen pixels, origin at the lower-left corner, y up
//   Input::SetButton(0, true);         // fed: the left button went down
//   Application::Step(1.0 / 60);       // the frame that sees it
//   Input::GetMouseButtonDown(0);      // true in that frame only
//
// What is fed takes effect at the start of the next frame (Application::Frame calls BeginFrame
// first, right after advancing time), so that a whole frame sees one pointer: everything fed
// before a frame, or while one runs, belongs to the frame that starts next. The down and up flags
// are true for exactly that frame; a press and release both fed before one frame set both flags
// in that frame (GetMouseButton is then false). Buttons: 0 left, 1 right, 2 middle; any other
// number reads false and is ignored when fed. Main thread only.

#include "engine/platform/Export.h"

namespace Engine {

// A point on the screen in pixels (origin at the lower-left corner, y up, as Canvas::ToScreenRect).
struct ORVANE_API PointerPosition {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(PointerPosition a, PointerPosition b) { return a.x == b.x && a.y == b.y; }
};

class ORVANE_API Input {
 public:
  static constexpr int ButtonCount = 3;  // left, right, middle

  // ---- read by frame code: this frame's state
  static bool GetMouseButton(int button);      // held during this frame
  static bool GetMouseButtonDown(int button);  // went down since the previous frame
  static bool GetMouseButtonUp(int button);    // went up since the previous frame
  static PointerPosition mousePosition();      // = (0, 0) until fed

  // ---- written by a window or a test: take effect at the next frame's start
  static void SetPointer(PointerPosition position);
  // A button going down (true) or up (false); feeding the state it already has changes nothing.
  static void SetButton(int button, bool down);

  // ---- the frame loop
  // Makes what was fed since the last call this frame's state.
  static void BeginFrame();
  // Back to no pointer, no buttons, nothing fed (between tests).
  static void Reset();
};

}  // namespace Engine
