/*
 * Checks how a canvas gets its scale factor and its size. A CanvasScaler works out a factor from
 * the screen size and a reference size, the root canvas takes it, and the canvas rectangle becomes
 * the screen size divided by that factor. The tests set the scaler's fields, step a frame or call
 * Refresh where the new factor has to reach the canvas, and then read the rectangle. Nested
 * canvases and unusable factors are cases where the size or the factor must stay as it was.
 */
#include "engine/ui/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/CanvasScaler.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;

namespace {

class CanvasTest : public UiTest::UiFixture {};

using Mode = CanvasScaler::ScaleMode;
using Match = CanvasScaler::ScreenMatchMode;

TEST_F(CanvasTest, ScalerFactorTable) {
  // For 1080 x 1920 against 800 x 600 the ratios are 1080 / 800 = 1.35 and 1920 / 600 = 3.2.
  // Expand takes the smaller and Shrink the larger, whatever the weight. A weight of 0.5 gives the
  // geometric mean, so ratios of 2 and 0.5 cancel to 1 where a plain average would give 1.25.
  struct Case {
    int screenW, screenH;
    Mode mode;
    Vector2 reference;
    Match match;
    float weight;
    float expected;
  } cases[] = {
      {1080, 1920, Mode::ScaleWithScreenSize, {720, 1280}, Match::MatchWidthOrHeight, 0, 1.5f},
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::MatchWidthOrHeight, 0, 1.35f},  // by width
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::MatchWidthOrHeight, 1, 3.2f},   // by height
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::MatchWidthOrHeight, 0.5f, std::sqrt(1.35f * 3.2f)},
      {1600, 300, Mode::ScaleWithScreenSize, {800, 600}, Match::MatchWidthOrHeight, 0.5f, 1},  // x2 and x0.5 blend to 1
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::MatchWidthOrHeight, 7, 3.2f}, // weight clamped
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::Expand, 0.3f, 1.35f},
      {1080, 1920, Mode::ScaleWithScreenSize, {800, 600}, Match::Shrink, 0.3f, 3.2f},
      {1080, 1920, Mode::ConstantPixelSize, {800, 600}, Match::MatchWidthOrHeight, 0, 1},
      {1080, 1920, Mode::ConstantPhysicalSize, {800, 600}, Match::MatchWidthOrHeight, 0, 96.0f / 72.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH << " ref " << c.reference.x << "x"
                                    << c.reference.y << " mode " << static_cast<int>(c.mode) << " match "
                                    << static_cast<int>(c.match) << " weight " << c.weight);
    Screen::SetResolution(c.screenW, c.screenH);
    auto* scaler = MakeUi("canvas").gameObject().AddComponent<CanvasScaler>();
    scaler->uiScaleMode = c.mode;
    scaler->referenceResolution = c.reference;
    scaler->screenMatchMode = c.match;
    scaler->matchWidthOrHeight = c.weight;
    EXPECT_NEAR(scaler->ComputeScaleFactor(), c.expected, 1e-4f);
  }
}

TEST_F(CanvasTest, RootCanvasCoversScreenDividedByScale) {
  RectTransform& rt = MakeUi("canvas");
  auto* canvas = rt.gameObject().AddComponent<Canvas>();
  EXPECT_EQ(rt.rect().size(), (Vector2{1080, 1920}));  // no scaler: factor 1
  auto* scaler = rt.gameObject().AddComponent<CanvasScaler>();
  scaler->uiScaleMode = Mode::ScaleWithScreenSize;
  scaler->referenceResolution = {720, 1280};
  // The fields are plain data, so the canvas takes the factor 1080 / 720 = 1.5 in the next frame.
  Application::Step(0.02);
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1.5f);
  EXPECT_EQ(rt.rect().size(), (Vector2{720, 1280}));

  // The next frame follows a new screen size.
  Screen::SetResolution(1440, 1920);
  Application::Step(0.02);
  // By width, 1440 / 720 = 2, and the height follows: 1920 / 2 = 960.
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  EXPECT_EQ(rt.rect().size(), (Vector2{720, 960}));

  // A stretched child (the start screen's placement) fills the canvas.
  RectTransform& child = MakeUi("uigamestart", &rt);
  UiTest::Stretch(child);
  EXPECT_EQ(child.rect().size(), (Vector2{720, 960}));

  // No step follows: turning the scaler off brings the factor back to 1 at once.
  scaler->enabled(false);
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1);
  EXPECT_EQ(rt.rect().size(), (Vector2{1440, 1920}));
}

TEST_F(CanvasTest, NestedCanvasIsLeftAloneAndFindsItsRoot) {
  RectTransform& rootRt = MakeUi("canvas");
  auto* root = rootRt.gameObject().AddComponent<Canvas>();
  RectTransform& innerRt = MakeUi("inner", &rootRt);
  // Differs from the screen's size, so a resize to the screen would show.
  innerRt.sizeDelta({50, 60});
  auto* inner = innerRt.gameObject().AddComponent<Canvas>();
  Application::Step(0.02);
  EXPECT_TRUE(root->isRootCanvas());
  EXPECT_FALSE(inner->isRootCanvas());
  EXPECT_EQ(&inner->rootCanvas(), root);
  EXPECT_EQ(innerRt.rect().size(), (Vector2{50, 60}));
  root->enabled(false);  // a disabled canvas above does not count
  EXPECT_TRUE(inner->isRootCanvas());
}

TEST_F(CanvasTest, ScaleFactorIgnoresUnusableValues) {
  auto* canvas = MakeUi("canvas").gameObject().AddComponent<Canvas>();
  // A zero reference size gives no usable factor: the canvas keeps the one it has.
  auto* scaler = canvas->gameObject().AddComponent<CanvasScaler>();
  scaler->uiScaleMode = Mode::ScaleWithScreenSize;
  scaler->referenceResolution = {0, 0};
  canvas->scaleFactor(2);
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) canvas->scaleFactor(bad);
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  // With the factor still 2, the refreshed rectangle is 1080 / 2 by 1920 / 2.
  canvas->Refresh();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  EXPECT_EQ(canvas->rectTransform()->rect().size(), (Vector2{540, 960}));
}

}  // namespace
