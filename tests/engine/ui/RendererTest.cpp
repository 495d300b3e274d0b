/*
 * Checks the frames drawn from canvases and images: position, sampling, tint, blending, order,
 * scale, and when a frame is drawn at all. A test builds a small scene on a 40 × 30 screen, has
 * the active renderer draw it and reads single pixels of the captured texture. Layout positions
 * count up from the bottom while frame rows count down from the top, so height y is row 29 - y.
 * Capture returns the last frame drawn, so a render has to come first, either directly or through
 * an application step.
 */
#include "engine/ui/Renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/TempFolder.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/SoftwareRenderer.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;
using UiTest::PlaceAt;
using UiTest::kBlue;
using UiTest::kGreen;
using UiTest::kRed;
using UiTest::kWhite;

namespace {

class RendererTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(40, 30);
  }
  // A root canvas with a blue image stretched over it.
  RectTransform& BlueCanvas(const char* name = "canvas") {
    RectTransform& canvas = MakeUi(name);
    canvas.gameObject().AddComponent<Canvas>();
    // The background is the canvas's first child, so images that tests add later draw over it.
    RectTransform& bg = MakeUi("bg", &canvas);
    UiTest::Stretch(bg);
    bg.gameObject().AddComponent<Image>()->color = Color{0, 0, 1, 1};
    return canvas;
  }
  // An image without a sprite is filled with its plain colour, so most tests need no texture. The
  // position is that of the lower-left corner within the parent.
  Image& ImageAt(RectTransform& parent, Vector2 position, Vector2 size, Color color, const char* name = "image") {
    RectTransform& rt = MakeUi(name, &parent);
    PlaceAt(rt, position, size);
    auto* image = rt.gameObject().AddComponent<Image>();
    image->color = color;
    return *image;
  }
  // Goes through the active renderer, so a test that installs its own gets that one's frame.
  static std::shared_ptr<Texture2D> Frame() {
    Renderer::Active().Render();
    return Renderer::Active().Capture();
  }
};

TEST_F(RendererTest, RedImageOverBlueBackgroundAtItsPixels) {
  RectTransform& canvas = BlueCanvas();
  // Lower-left corner at (10, 5) in screen pixels (y up), 8 × 6: frame rows 30-11 .. 30-5.
  Image& red = ImageAt(canvas, {10, 5}, {8, 6}, Color::white());
  red.sprite(Sprite::Create(std::make_shared<Texture2D>(2, 2, Color{1, 0, 0, 1}), {0, 0, 2, 2}));
  auto frame = Frame();
  ASSERT_EQ(frame->width(), 40);
  ASSERT_EQ(frame->height(), 30);
  // The four corner pixels of the square and one inside it.
  for (auto [x, y] : {std::pair{10, 19}, {17, 19}, {10, 24}, {17, 24}, {13, 21}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(frame->GetPixel32(x, y), kRed);
  }
  // One step outside on the left, right, top and bottom, so an edge that is off by one pixel
  // fails; then two corners of the frame.
  for (auto [x, y] : {std::pair{9, 19}, {18, 19}, {10, 18}, {10, 25}, {0, 0}, {39, 29}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(frame->GetPixel32(x, y), kBlue);
  }
}

TEST_F(RendererTest, SpriteIsSampledUprightAndTinted) {
  RectTransform& canvas = BlueCanvas();
  auto texture = std::make_shared<Texture2D>(2, 2);
  texture->SetPixel32(0, 0, kRed);    // top left
  texture->SetPixel32(1, 0, kGreen);  // top right
  texture->SetPixel32(0, 1, kBlue);   // bottom left
  texture->SetPixel32(1, 1, kWhite);  // bottom right
  // Each texel covers 5 × 5 pixels, which puts the probes at 2 and 7 inside different texels.
  Image& image = ImageAt(canvas, {0, 20}, {10, 10}, Color::white());  // the frame's top-left corner
  image.sprite(Sprite::Create(texture, {0, 0, 2, 2}));
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(2, 2), kRed);
  EXPECT_EQ(frame->GetPixel32(7, 2), kGreen);
  EXPECT_EQ(frame->GetPixel32(2, 7), kBlue);
  EXPECT_EQ(frame->GetPixel32(7, 7), kWhite);

  image.color = Color{0.5f, 1, 1, 1};  // tint multiplies
  // 0.5 × 255 = 127.5, rounded up to 128; the other channels are multiplied by 1.
  EXPECT_EQ(Frame()->GetPixel32(7, 7), (Color32{128, 255, 255, 255}));
}

TEST_F(RendererTest, AlphaBlendsAndSkipsInactiveAndDisabled) {
  RectTransform& canvas = BlueCanvas();
  ImageAt(canvas, {0, 0}, {10, 10}, Color{0, 1, 0, 0.5f}, "half");
  Image& disabled = ImageAt(canvas, {10, 0}, {10, 10}, Color{1, 0, 0, 1}, "disabled");
  disabled.enabled(false);
  Image& inactive = ImageAt(canvas, {20, 0}, {10, 10}, Color{1, 0, 0, 1}, "inactive");
  inactive.gameObject().SetActive(false);
  auto frame = Frame();
  // Half green over opaque blue leaves about half of each, 127.5 rounded to 128, and the frame
  // itself stays opaque.
  EXPECT_EQ(frame->GetPixel32(5, 25), (Color32{0, 128, 128, 255}));
  EXPECT_EQ(frame->GetPixel32(15, 25), kBlue);
  EXPECT_EQ(frame->GetPixel32(25, 25), kBlue);
}

TEST_F(RendererTest, DrawsInHierarchyOrderAndCanvasSortingOrder) {
  RectTransform& canvas = BlueCanvas();
  Image& parent = ImageAt(canvas, {0, 0}, {20, 20}, Color{1, 0, 0, 1}, "parent");
  // A child draws over its parent; a later sibling over an earlier one.
  ImageAt(*parent.rectTransform(), {0, 0}, {5, 5}, Color{0, 1, 0, 1}, "child");
  ImageAt(canvas, {15, 15}, {10, 10}, Color{1, 1, 1, 1}, "sibling");
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(2, 27), kGreen);
  // Parent and sibling overlap here: column 17, row 12 is height 17, inside both 0 to 19 and 15 to
  // 24.
  EXPECT_EQ(frame->GetPixel32(17, 12), kWhite);
  EXPECT_EQ(frame->GetPixel32(12, 17), kRed);

  // Canvases draw by sortingOrder, not by creation: a later red canvas at order -1 goes below.
  RectTransform& under = MakeUi("under");
  under.gameObject().AddComponent<Canvas>()->sortingOrder = -1;
  ImageAt(under, {30, 0}, {10, 10}, Color{1, 0, 0, 1});
  // A nested canvas that overrides sorting draws above everything at a higher order.
  Image& top = ImageAt(under, {35, 0}, {5, 5}, Color{0, 1, 0, 1}, "top");
  auto* nested = top.gameObject().AddComponent<Canvas>();
  // Frees the nested canvas from the order -1 of the canvas around it, so that its own order
  // counts.
  nested->overrideSorting = true;
  nested->sortingOrder = 1;
  frame = Frame();
  EXPECT_EQ(frame->GetPixel32(31, 25), kBlue);   // under the blue background
  EXPECT_EQ(frame->GetPixel32(37, 27), kGreen);  // over it
}

TEST_F(RendererTest, CanvasScaleMapsUnitsToPixels) {
  Screen::SetResolution(40, 30);
  RectTransform& canvas = BlueCanvas();
  auto* scaler = canvas.gameObject().AddComponent<CanvasScaler>();
  scaler->scaleFactor = 2;  // 20 × 15 canvas units
  // Scaled by 2, x 5 becomes 10 with a width of 8 pixels, and y 2 becomes 4 with a height of 6.
  ImageAt(canvas, {5, 2}, {4, 3}, Color{1, 0, 0, 1});
  auto frame = Frame();
  EXPECT_EQ(canvas.rect().size(), (Vector2{20, 15}));
  // Pixels x 10..17, y (up) 4..9: frame rows 20..25.
  EXPECT_EQ(frame->GetPixel32(10, 20), kRed);
  EXPECT_EQ(frame->GetPixel32(17, 25), kRed);
  EXPECT_EQ(frame->GetPixel32(9, 20), kBlue);
  EXPECT_EQ(frame->GetPixel32(18, 25), kBlue);
  EXPECT_EQ(frame->GetPixel32(10, 19), kBlue);
  EXPECT_EQ(frame->GetPixel32(10, 26), kBlue);
}

TEST_F(RendererTest, ImagesOutsideCanvasesAreNotDrawn) {
  auto* renderer = new SoftwareRenderer;
  // Green differs from both the usual black clear colour and the red image, so the pixel shows
  // which of them was drawn.
  renderer->clearColor = Color{0, 1, 0, 1};
  // Install takes ownership; the raw pointer was needed only to set a field of the concrete class.
  Renderer::Install(std::unique_ptr<Renderer>(renderer));
  RectTransform& loose = MakeUi("loose");
  UiTest::PlaceAt(loose, {0, 0}, {40, 30});
  loose.gameObject().AddComponent<Image>()->color = Color{1, 0, 0, 1};
  EXPECT_EQ(Frame()->GetPixel32(5, 5), kGreen);
}

TEST_F(RendererTest, EnableInstallsIntoRenderPhase) {
  BlueCanvas();
  Application::Step(0.02);
  // Before the first frame Capture gives an empty texture, not null.
  EXPECT_EQ(Renderer::Active().Capture()->width(), 0);  // off by default: nothing drawn

  Renderer::Enable(true);
  EXPECT_TRUE(Renderer::enabled());
  Application::Step(0.02);
  auto frame = Renderer::Active().Capture();
  ASSERT_EQ(frame->width(), 40);
  EXPECT_EQ(frame->GetPixel32(0, 0), kBlue);

  Renderer::Enable(false);
  // The new size would give away a frame drawn after disabling: it would be 8 pixels wide, not 40.
  Screen::SetResolution(8, 8);
  Application::Step(0.02);
  EXPECT_EQ(Renderer::Active().Capture()->width(), 40);  // the last frame drawn
}

TEST_F(RendererTest, ScreenshotRoundTripsThroughPng) {
  TempFolder folder;
  const std::string path = folder.path() + "/shot.png";
  // Without a frame the save reports failure and leaves no file behind.
  EXPECT_FALSE(Renderer::Active().SaveScreenshot(path));  // no frame yet
  EXPECT_FALSE(std::filesystem::exists(path));

  RectTransform& canvas = BlueCanvas();
  ImageAt(canvas, {10, 5}, {8, 6}, Color{1, 0, 0, 1});
  auto frame = Frame();
  ASSERT_TRUE(Renderer::Active().SaveScreenshot(path));
  // Binary mode keeps the bytes as they are on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  Texture2D loaded;
  ASSERT_TRUE(loaded.LoadImage(bytes));
  EXPECT_EQ(loaded.width(), 40);
  EXPECT_EQ(loaded.height(), 30);
  // PNG is lossless, so the whole picture can be compared exactly.
  EXPECT_EQ(loaded.pixels(), frame->pixels());
  // The top-left pixel of the red square, a fixed point that would fail if the picture were upside
  // down.
  EXPECT_EQ(loaded.GetPixel32(10, 19), kRed);

  // The parent folder does not exist; the save returns false instead of throwing.
  EXPECT_FALSE(Renderer::Active().SaveScreenshot(folder.path() + "/missing/shot.png"));
}

}  // namespace
