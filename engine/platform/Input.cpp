/*
 * Holds pointer and button state twice in one static: a fed side that SetPointer and SetButton
 * write, and a frame side that the getters read. BeginFrame is the one step that copies fed to
 * frame, so getters keep their answers until it runs again.
 */
#include "engine/platform/Input.h"

#include <array>
#include <cstddef>

namespace Engine {
namespace {

struct Button {
  bool held = false;  // this frame
  bool down = false;
  bool up = false;
  bool fedHeld = false;  // as fed, for the next frame
  bool fedDown = false;  // went down since the last frame start
  bool fedUp = false;
};

struct InputState {
  PointerPosition position;
  PointerPosition fedPosition;
  std::array<Button, Input::ButtonCount> buttons;
};

InputState& S() {
  static InputState state;
  return state;
}

const Button* Find(int button) {
  if (button < 0 || button >= Input::ButtonCount) return nullptr;
  return &S().buttons[static_cast<size_t>(button)];
}

}  // namespace

bool Input::GetMouseButton(int button) {
  const Button* b = Find(button);
  return b && b->held;
}

bool Input::GetMouseButtonDown(int button) {
  const Button* b = Find(button);
  return b && b->down;
}

bool Input::GetMouseButtonUp(int button) {
  const Button* b = Find(button);
  return b && b->up;
}

PointerPosition Input::mousePosition() { return S().position; }

void Input::SetPointer(PointerPosition position) { S().fedPosition = position; }

void Input::SetButton(int button, bool down) {
  if (!Find(button)) return;
  Button& b = S().buttons[static_cast<size_t>(button)];
  // A repeated state returns before an edge flag is set, so feeding down twice gives one press.
  if (b.fedHeld == down) return;
  b.fedHeld = down;
  (down ? b.fedDown : b.fedUp) = true;
}

void Input::BeginFrame() {
  InputState& s = S();
  s.position = s.fedPosition;
  for (Button& b : s.buttons) {
    b.held = b.fedHeld;
    b.down = b.fedDown;
    b.up = b.fedUp;
    // Edges are cleared but fedHeld stays: a button kept down reads down in one frame and held in
    // the following ones.
    b.fedDown = b.fedUp = false;
  }
}

void Input::Reset() { S() = InputState{}; }

}  // namespace Engine
