#include "engine/platform/Screen.h"

#include <optional>

namespace Engine {
namespace {

struct ScreenState {
  int width = 1080;
  int height = 1920;
  std::optional<ScreenRect> safeArea;  // set explicitly; otherwise derived from the size
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  bool toPortrait = true;
  bool toPortraitUpsideDown = true;
  bool toLandscapeLeft = true;
  bool toLandscapeRight = true;
};

ScreenState& State() {
  static ScreenState state;
  return state;
}

}  // namespace

int Screen::width() { return State().width; }
int Screen::height() { return State().height; }

void Screen::SetResolution(int width, int height) {
  State().width = width;
  State().height = height;
}

ScreenRect Screen::safeArea() {
  const ScreenState& s = State();
  if (s.safeArea) return *s.safeArea;
  // The notched phone: the sensor housing on the top (portrait) or on a long side (landscape,
  // inset on both sides since it may turn either way), the home indicator on the bottom.
  if (s.width == 1125 && s.height == 2436) return {0, 102, 1125, 2436 - 132 - 102};
  if (s.width == 2436 && s.height == 1125) return {132, 63, 2436 - 2 * 132, 1125 - 63};
  return {0, 0, s.width, s.height};
}

void Screen::safeArea(ScreenRect value) { State().safeArea = value; }
void Screen::ResetSafeArea() { State().safeArea.reset(); }

ScreenOrientation Screen::orientation() { return State().orientation; }
void Screen::orientation(ScreenOrientation value) { State().orientation = value; }

bool Screen::autorotateToPortrait() { return State().toPortrait; }
void Screen::autorotateToPortrait(bool value) { State().toPortrait = value; }
bool Screen::autorotateToPortraitUpsideDown() { return State().toPortraitUpsideDown; }
void Screen::autorotateToPortraitUpsideDown(bool value) { State().toPortraitUpsideDown = value; }
bool Screen::autorotateToLandscapeLeft() { return State().toLandscapeLeft; }
void Screen::autorotateToLandscapeLeft(bool value) { State().toLandscapeLeft = value; }
bool Screen::autorotateToLandscapeRight() { return State().toLandscapeRight; }
void Screen::autorotateToLandscapeRight(bool value) { State().toLandscapeRight = value; }

void Screen::Reset() { State() = ScreenState{}; }

}  // namespace Engine
