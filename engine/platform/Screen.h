#pragma once
#include "engine/platform/Export.h"
// The screen the app draws on: its size in pixels and its orientation with the auto-rotation
// choices. The player sets the size at start (from its window or its defaults); the launcher
// sets the orientation. Main thread only.

namespace Engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

class ORVANE_API Screen {
 public:
  // Size in pixels. Default 1080 × 1920 (a portrait phone); the player writes it.
  static int width();
  static int height();
  static void SetResolution(int width, int height);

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
