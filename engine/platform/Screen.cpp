#include "engine/platform/Screen.h"

namespace Engine {
namespace {

struct ScreenState {
  int width = 1080;
  int height = 1920;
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
