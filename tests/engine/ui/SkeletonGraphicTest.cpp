#include "engine/ui/SkeletonGraphic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/Template.h"
#include "engine/core/Fields.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;
using UiTest::PlaceAt;
using UiTest::kBlue;
using UiTest::kGreen;
using UiTest::kRed;
using UiTest::kWhite;

namespace {

// The glTF fixtures of the animation tests (tests/engine/anim/fixtures/make_fixtures.py).
std::vector<uint8_t> FixtureBytes(const char* name) {
  auto path = std::filesystem::path(ORVANE_SKELETON_FIXTURES) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::shared_ptr<SkeletonData> Fixture(const char* name) {
  auto loaded = SkeletonData::Load(FixtureBytes(name), name);
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? *loaded : nullptr;
}

class SkeletonGraphicTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(40, 30);
  }
  void TearDown() override {
    SkeletonGraphic::SetSkeletonDataLoader({});
    UiFixture::TearDown();
  }
  // A root canvas with a blue background; the graphic's rectangle at `position`, `size`.
  SkeletonGraphic& GraphicAt(Vector2 position, Vector2 size, std::shared_ptr<SkeletonData> data) {
    RectTransform& canvas = MakeUi("canvas");
    canvas.gameObject().AddComponent<Canvas>();
    RectTransform& bg = MakeUi("bg", &canvas);
    UiTest::Stretch(bg);
    bg.gameObject().AddComponent<Image>()->color = Color{0, 0, 1, 1};
    RectTransform& rt = MakeUi("skeleton", &canvas);
    PlaceAt(rt, position, size);
    auto* graphic = rt.gameObject().AddComponent<SkeletonGraphic>();
    graphic->skeletonData(std::move(data));
    return *graphic;
  }
  static std::shared_ptr<Texture2D> Frame() {
    Renderer::Active().Render();
    return Renderer::Active().Capture();
  }
};

TEST_F(SkeletonGraphicTest, DrawsTheMeshFittedIntoItsRectangleAndFollowsThePose) {
  // The 1 x 2 strip in a 20 x 30 rectangle at x = 10: 15 pixels a unit, x 12.5 .. 27.5, full height.
  SkeletonGraphic& graphic = GraphicAt({10, 0}, {20, 30}, Fixture("rig.gltf"));
  EXPECT_EQ(graphic.meshBounds(), (Rect{-0.5f, 0, 1, 2}));
  auto frame = Frame();
  for (auto [x, y] : {std::pair{20, 15}, {13, 28}, {27, 1}, {20, 3}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(frame->GetPixel32(x, y), kRed);
  }
  for (auto [x, y] : {std::pair{11, 15}, {28, 15}, {8, 15}, {2, 2}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(frame->GetPixel32(x, y), kBlue);
  }

  // "turn" swings the upper part 90 degrees about the arm joint (mesh (0, 1)) to the left: it
  // then covers mesh x -1 .. 0, y 0.5 .. 1.5, screen x 5 .. 12.5, frame rows 7.5 .. 22.5.
  graphic.animationState().SetAnimation(0, "turn", false);
  Application::StepFrames(5, 0.25);
  EXPECT_TRUE(graphic.animationState().GetCurrent(0)->isComplete());
  frame = Frame();
  EXPECT_EQ(frame->GetPixel32(8, 15), kRed);
  EXPECT_EQ(frame->GetPixel32(20, 3), kBlue);   // where the upper part was
  EXPECT_EQ(frame->GetPixel32(20, 25), kRed);   // the lower part stays

  // timeScale 0 holds the pose; a disabled graphic draws nothing.
  graphic.timeScale = 0;
  graphic.animationState().SetAnimation(0, "slide", false);
  Application::StepFrames(2, 0.25);
  EXPECT_TRUE(Vector3::Near(graphic.pose()->local()[1].translation, {0, 0, 0}));
  graphic.enabled(false);
  EXPECT_EQ(Frame()->GetPixel32(20, 25), kBlue);
}

TEST_F(SkeletonGraphicTest, DrawsItsBaseColourTextureTinted) {
  // The 2 x 1 tile fills a 40 x 20 rectangle exactly; its 2 x 2 texture shows in quadrants.
  SkeletonGraphic& graphic = GraphicAt({0, 5}, {40, 20}, Fixture("tile.gltf"));
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(5, 8), kRed);
  EXPECT_EQ(frame->GetPixel32(35, 8), kGreen);
  EXPECT_EQ(frame->GetPixel32(5, 20), kBlue);
  EXPECT_EQ(frame->GetPixel32(35, 20), kWhite);
  EXPECT_EQ(frame->GetPixel32(20, 2), kBlue);  // above the tile: the background

  graphic.color = Color{0.5f, 1, 1, 1};
  EXPECT_EQ(Frame()->GetPixel32(35, 20), (Color32{128, 255, 255, 255}));
}

TEST_F(SkeletonGraphicTest, SkeletonAssetsOfABundleReachTemplatesByName) {
  BundleWriter writer;
  writer.AddSkeleton("hero", FixtureBytes("rig.glb"));
  auto opened = AssetBundle::LoadFromMemory(writer.Write());
  ASSERT_TRUE(opened) << opened.error;
  std::shared_ptr<AssetBundle> bundle = *opened;
  EXPECT_EQ(bundle->KindOf("hero"), AssetKind::Skeleton);
  EXPECT_EQ(bundle->LoadTextureBytes("hero"), std::nullopt);  // another kind

  std::vector<std::string> asked;
  SkeletonGraphic::SetSkeletonDataLoader([&](const std::string& name) -> std::shared_ptr<SkeletonData> {
    asked.push_back(name);
    auto bytes = bundle->LoadSkeletonBytes(name);
    if (!bytes) return nullptr;
    auto data = SkeletonData::Load(*bytes, name);
    return data ? *data : nullptr;
  });
  auto parsed = Template::Parse(R"({"name": "symbol", "ui": true, "components": [{"type": "SkeletonGraphic",
      "fields": {"skeletonDataName": "hero", "startingAnimation": "turn", "startingLoop": false,
                 "timeScale": 2, "color": [1, 1, 1, 0.5]}}],
      "children": [{"name": "broken", "ui": true, "components": [{"type": "SkeletonGraphic",
          "fields": {"skeletonDataName": "hero", "startingAnimation": "missing"}}]},
        {"name": "absent", "ui": true, "components": [{"type": "SkeletonGraphic",
          "fields": {"skeletonDataName": "nothing"}}]}]})",
                                "symbol");
  ASSERT_TRUE(parsed) << parsed.error;
  auto made = (*parsed)->Instantiate();
  ASSERT_TRUE(made) << made.error;
  auto* graphic = (*made)->GetComponent<SkeletonGraphic>();
  ASSERT_TRUE(graphic->skeletonData());
  EXPECT_EQ(graphic->skeletonData()->animations().size(), 5u);
  EXPECT_EQ(graphic->animationState().GetCurrent(0)->animationName(), "turn");
  EXPECT_FALSE(graphic->animationState().GetCurrent(0)->loop);
  EXPECT_FLOAT_EQ(graphic->timeScale, 2);
  EXPECT_EQ(graphic->color, (Color{1, 1, 1, 0.5f}));
  // An unknown starting animation is a warning, not an error; unknown data leaves the graphic empty.
  auto* broken = (*made)->transform().Find("broken")->GetComponent<SkeletonGraphic>();
  EXPECT_TRUE(broken->skeletonData());
  EXPECT_EQ(broken->animationState().GetCurrent(0), nullptr);
  auto* absent = (*made)->transform().Find("absent")->GetComponent<SkeletonGraphic>();
  EXPECT_FALSE(absent->skeletonData());
  EXPECT_EQ(absent->pose(), nullptr);
  EXPECT_THROW(absent->animationState(), MissingReferenceError);
  EXPECT_EQ(asked, (std::vector<std::string>{"hero", "hero", "nothing"}));

  // A clone shares the data (no second load), with a state of its own; the cloned child that
  // still has none asks again.
  SkeletonGraphic& copy = Instantiate(*graphic);
  EXPECT_EQ(copy.skeletonData(), graphic->skeletonData());
  EXPECT_NE(&copy.animationState(), &graphic->animationState());
  EXPECT_EQ(copy.animationState().GetCurrent(0)->animationName(), "turn");
  EXPECT_EQ(asked, (std::vector<std::string>{"hero", "hero", "nothing", "nothing"}));
  EXPECT_TRUE(ComponentRegistry::Has("SkeletonGraphic"));
}

}  // namespace
