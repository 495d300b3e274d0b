#pragma once
// A fresh engine per test with the screen at its defaults and rendering off, plus helpers that
// build UI objects.

#include <memory>

#include "engine/core/RectTransform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Font.h"
#include "engine/ui/GUI.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "support/EngineFixture.h"

namespace UiTest {

// Pixel colours the drawing tests paint and look for.
constexpr Engine::Color32 kRed{255, 0, 0, 255};
constexpr Engine::Color32 kGreen{0, 255, 0, 255};
constexpr Engine::Color32 kBlue{0, 0, 255, 255};
constexpr Engine::Color32 kWhite{255, 255, 255, 255};

class UiFixture : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Screen::Reset();
    Engine::Renderer::Enable(false);
    Engine::Renderer::Install(nullptr);
    Engine::GUI::Reset();
  }
  void TearDown() override {
    Engine::GUI::Reset();
    Engine::Renderer::Enable(false);
    Engine::Renderer::Install(nullptr);
    Engine::Image::SetSpriteLoader({});
    Engine::Font::SetFontLoader({});
    Engine::Screen::Reset();
    EngineFixture::TearDown();
  }
};

// A UI object under `parent` (a root when null).
inline Engine::RectTransform& MakeUi(const char* name, Engine::Transform* parent = nullptr) {
  auto& object = Engine::GameObject::Create(name, Engine::GameObject::Kind::UI);
  if (parent) object.transform().SetParent(parent, false);
  return static_cast<Engine::RectTransform&>(object.transform());
}

// Anchors a rectangle to its parent's lower-left corner: pivot there too, so `position` and
// `size` read as the rectangle's lower-left corner and size in the parent's units.
inline void PlaceAt(Engine::RectTransform& rt, Engine::Vector2 position, Engine::Vector2 size) {
  rt.anchorMin({0, 0});
  rt.anchorMax({0, 0});
  rt.pivot({0, 0});
  rt.anchoredPosition(position);
  rt.sizeDelta(size);
}

// Stretches a rectangle over its parent.
inline void Stretch(Engine::RectTransform& rt) {
  rt.anchorMin({0, 0});
  rt.anchorMax({1, 1});
  rt.anchoredPosition({0, 0});
  rt.sizeDelta({0, 0});
}

}  // namespace UiTest
