#include "launcher/widgets/NotchAdapter.h"

#include <gtest/gtest.h>

#include "engine/core/RectTransform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "support/EngineFixture.h"

using namespace Engine;
using Orvane::NotchAdapter;

namespace {

class NotchAdapterTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Screen::Reset();
  }
  void TearDown() override {
    Screen::Reset();
    EngineFixture::TearDown();
  }

  // A root canvas with a content object under it that carries the adapter. The content starts
  // with the default centred 100 × 100 rectangle, so a missed apply shows.
  void Build(bool withScaler) {
    auto& canvasObject = GameObject::Create("canvas", GameObject::Kind::UI);
    canvas = canvasObject.AddComponent<Canvas>();
    if (withScaler) {
      auto* scaler = canvasObject.AddComponent<CanvasScaler>();
      scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
      scaler->referenceResolution = {1080, 1920};
      scaler->matchWidthOrHeight = 0;  // match width
    }
    auto& contentObject = GameObject::Create("content", GameObject::Kind::UI);
    contentObject.transform().SetParent(&canvasObject.transform(), false);
    content = static_cast<RectTransform*>(&contentObject.transform());
    contentObject.AddComponent<NotchAdapter>();
  }

  // The content's rectangle on the screen, in pixels.
  Rect OnScreen() const { return canvas->ToScreenRect(*content, content->rect()); }

  Canvas* canvas = nullptr;
  RectTransform* content = nullptr;
};

void ExpectNear(Vector2 got, Vector2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what << " x";
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what << " y";
}

void ExpectNear(Rect got, ScreenRect want) {
  EXPECT_NEAR(got.x, want.x, 1e-2f) << "x";
  EXPECT_NEAR(got.y, want.y, 1e-2f) << "y";
  EXPECT_NEAR(got.width, want.width, 1e-2f) << "width";
  EXPECT_NEAR(got.height, want.height, 1e-2f) << "height";
}

// Without a scaler one canvas unit is one pixel: the offsets are the pixel insets.
TEST_F(NotchAdapterTest, InsetsByTheSafeAreaOfEachScreen) {
  struct Case {
    const char* name;
    int width, height;
    bool explicitArea;
    ScreenRect area;
    Vector2 offsetMin, offsetMax;
  } cases[] = {
      {"notched portrait", 1125, 2436, false, {}, {0, 102}, {0, -132}},
      {"notched landscape", 2436, 1125, false, {}, {132, 63}, {-132, 0}},
      {"plain phone", 1080, 1920, false, {}, {0, 0}, {0, 0}},
      {"explicit area", 1080, 1920, true, {10, 20, 1000, 1800}, {10, 20}, {-70, -100}},
      {"explicit area on the notched phone", 1125, 2436, true, {0, 0, 1125, 2400}, {0, 0}, {0, -36}},
      {"explicit area past the edges", 1080, 1920, true, {-5, -5, 2000, 2000}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen::Reset();
    Screen::SetResolution(c.width, c.height);
    if (c.explicitArea) Screen::safeArea(c.area);
    Build(false);
    Application::Step(0.02);
    EXPECT_EQ(content->anchorMin(), (Vector2{0, 0}));
    EXPECT_EQ(content->anchorMax(), (Vector2{1, 1}));
    ExpectNear(content->offsetMin(), c.offsetMin, "offsetMin");
    ExpectNear(content->offsetMax(), c.offsetMax, "offsetMax");
    if (c.explicitArea && c.area.x >= 0) ExpectNear(OnScreen(), c.area);
  }
}

// 1125 pixels wide against a 1080 reference, matched by width: 1125 / 1080 pixels per unit.
TEST_F(NotchAdapterTest, ConvertsThroughTheScalersReferenceResolution) {
  Screen::SetResolution(1125, 2436);
  Build(true);
  Application::Step(0.02);
  const float factor = 1125.0f / 1080.0f;
  ASSERT_NEAR(canvas->scaleFactor(), factor, 1e-5f);
  ExpectNear(content->offsetMin(), {0, 102 / factor}, "offsetMin");
  ExpectNear(content->offsetMax(), {0, -132 / factor}, "offsetMax");
  ExpectNear(content->rect().size(), {1080, 2202 / factor}, "size");
  ExpectNear(OnScreen(), ScreenRect{0, 102, 1125, 2202});
}

TEST_F(NotchAdapterTest, FollowsATurnOfTheScreenAndChangesOfTheSafeArea) {
  Screen::SetResolution(1125, 2436);
  Build(true);
  Application::Step(0.02);
  ExpectNear(OnScreen(), ScreenRect{0, 102, 1125, 2202});

  // Turned to landscape: the scaler now matches 2436 pixels to 1080 units.
  Screen::SetResolution(2436, 1125);
  Application::Step(0.02);
  const float factor = 2436.0f / 1080.0f;
  ExpectNear(content->offsetMin(), {132 / factor, 63 / factor}, "offsetMin");
  ExpectNear(content->offsetMax(), {-132 / factor, 0}, "offsetMax");
  ExpectNear(OnScreen(), ScreenRect{132, 63, 2172, 1062});

  // A set area wins over the device's, until it is reset.
  Screen::safeArea({0, 0, 2436, 1000});
  Application::Step(0.02);
  ExpectNear(OnScreen(), ScreenRect{0, 0, 2436, 1000});
  Screen::ResetSafeArea();
  Application::Step(0.02);
  ExpectNear(OnScreen(), ScreenRect{132, 63, 2172, 1062});

  // Back to portrait.
  Screen::SetResolution(1125, 2436);
  Application::Step(0.02);
  ExpectNear(OnScreen(), ScreenRect{0, 102, 1125, 2202});
}

// Between changes the rectangle is the app's: the adapter writes it only when the screen changes.
TEST_F(NotchAdapterTest, LeavesTheRectangleAloneWhileTheScreenStaysTheSame) {
  Screen::SetResolution(1125, 2436);
  Build(false);
  Application::Step(0.02);
  content->offsetMin({5, 5});
  Application::Step(0.02);
  ExpectNear(content->offsetMin(), {5, 5}, "offsetMin");
  Screen::SetResolution(2436, 1125);
  Application::Step(0.02);
  ExpectNear(content->offsetMin(), {132, 63}, "offsetMin");
}

}  // namespace
