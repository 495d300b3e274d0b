#pragma once
// NotchAdapter: keeps the UI object it is attached to clear of the screen's notch and home
// indicator. It stretches the object's RectTransform over its parent and insets it by the
// distance from each screen edge to the safe area (Screen::safeArea()), in canvas units: screen
// pixels divided by the root canvas's scale factor (which that canvas's CanvasScaler picks from
// its reference resolution).
//
// Place it on the object that holds the canvas's content, a child of the canvas filling it:
// the canvas itself sizes its own rectangle to the whole screen every frame.
//
// It applies on Start and again in any Update that sees a new screen size or safe area. An
// object without a RectTransform or outside any canvas is left as it is. A safe area reaching
// past a screen edge insets nothing on that side. Main thread only.

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/platform/Screen.h"

namespace Engine {
class Canvas;
}

namespace Orvane {

class ORVANE_API NotchAdapter : public Engine::Script {
 public:
  // Insets the rectangle for the current screen now.
  void Apply();

 protected:
  void Start() override { Apply(); }
  void Update() override;

 private:
  Engine::Canvas* RootCanvas() const;

  // What the last Apply saw; a change applies again.
  int screenWidth = -1;
  int screenHeight = -1;
  Engine::ScreenRect area{};
};

}  // namespace Orvane
