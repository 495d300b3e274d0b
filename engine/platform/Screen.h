#pragma once
#include "engine/platform/Export.h"
// The screen the app draws on: its size in pixels, its safe area (the part no notch or rounded
// corner covers) and its orientation with the auto-rotation choices. The player sets the size
// and may set the safe area at start; the launcher sets the orientation. Main thread only.

namespace Engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

// A rectangle in screen pixels: x from the left edge, y from the bottom edge.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class ORVANE_API Screen {
 public:
  // Size in pixels. Default 1080 × 1920 (a portrait phone); the player writes it.
  static int width();
  static int height();
  static void SetResolution(int width, int height);

  // The safe area for the current size. Once set, the set area, whatever the size, until
  // ResetSafeArea. Otherwise the notched phone's, by size:
  //   1125 × 2436 (portrait)   132 off the top, 102 off the bottom  -> {0, 102, 1125, 2202}
  //   2436 × 1125 (landscape)  132 off the left and right, 63 off the bottom -> {132, 63, 2172, 1062}
  //   any other size           the whole screen
  static ScreenRect safeArea();
  static void safeArea(ScreenRect value);
  static void ResetSafeArea();

  // The orientation asked for. Default AutoRotation; the launcher fixes it to Portrait.
  static ScreenOrientation orientation();
  static void orientation(ScreenOrientation value);

  // Which orientations AutoRotation may turn to. Each defaults to true.
  static bool autorotateToPortrait();
  static void autorotateToPortrait(bool value);
  static bool autorotateToPortraitUpsideDown();
  static void autorotateToPortraitUpsideDown(bool value);
  static bool autorotateToLandscapeLeft();
  static void autorotateToLandscapeLeft(bool value);
  static bool autorotateToLandscapeRight();
  static void autorotateToLandscapeRight(bool value);

  // Back to the defaults above (tests).
  static void Reset();
};

}  // namespace Engine
