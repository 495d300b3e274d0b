#include "launcher/widgets/NotchAdapter.h"

#include <algorithm>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"

namespace Orvane {

using Engine::Canvas;
using Engine::RectTransform;
using Engine::Screen;
using Engine::Vector2;

ORVANE_REGISTER_COMPONENT(NotchAdapter);

Canvas* NotchAdapter::RootCanvas() const {
  for (Engine::Transform* t = &transform(); t; t = t->parent()) {
    for (Canvas* c : t->gameObject().GetComponents<Canvas>())
      if (c->enabled() && !c->destroyed()) return &c->rootCanvas();
  }
  return nullptr;
}

void NotchAdapter::Update() {
  if (Screen::width() != screenWidth || Screen::height() != screenHeight || Screen::safeArea() != area) Apply();
}

void NotchAdapter::Apply() {
  screenWidth = Screen::width();
  screenHeight = Screen::height();
  area = Screen::safeArea();
  auto* rt = dynamic_cast<RectTransform*>(&transform());
  Canvas* canvas = RootCanvas();
  if (!rt || !canvas) return;
  // The canvas takes its scaler's factor for the current screen first, so a size change seen
  // here before the canvas's own Update still converts with the right factor.
  canvas->Refresh();
  float factor = canvas->scaleFactor();
  auto units = [factor](int pixels) { return static_cast<float>(std::max(pixels, 0)) / factor; };
  float left = units(area.x);
  float bottom = units(area.y);
  float right = units(screenWidth - area.x - area.width);
  float top = units(screenHeight - area.y - area.height);
  rt->anchorMin({0, 0});
  rt->anchorMax({1, 1});
  rt->offsetMin(Vector2{left, bottom});
  rt->offsetMax(Vector2{-right, -top});
}

}  // namespace Orvane
