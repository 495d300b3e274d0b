/*
 * Checks how an image component takes a sprite, sizes itself to it, picks the rectangle it draws
 * in, and survives cloning and loading from a JSON template. The tests build rect transforms
 * through the shared fixture, attach an image and read the properties back, without drawing a
 * frame. Textures are left blank, because only their sizes and the identity of the sprites made
 * from them matter here.
 */
#include "engine/ui/Image.h"

#include <gtest/gtest.h>

#include "engine/core/Fields.h"
#include "engine/bundle/Template.h"
#include "engine/ui/Sprite.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;

namespace {

class ImageTest : public UiTest::UiFixture {};

std::shared_ptr<Texture2D> MakeTexture(int w, int h) { return std::make_shared<Texture2D>(w, h); }

TEST_F(ImageTest, SpriteKeepsTextureRectAndPivot) {
  auto texture = MakeTexture(64, 32);
  // The rect is x, y, width, height in texels: 8 + 40 = 48 and 4 + 20 = 24 both lie within 64 ×
  // 32.
  auto sprite = Sprite::Create(texture, {8, 4, 40, 20}, {0.25f, 1});
  EXPECT_EQ(sprite->texture(), texture);
  EXPECT_EQ(sprite->rect(), (Rect{8, 4, 40, 20}));
  EXPECT_EQ(sprite->pivot(), (Vector2{0.25f, 1}));
  // A rect may cover the whole texture, and a pivot left out becomes the centre.
  EXPECT_EQ(Sprite::Create(texture, {0, 0, 64, 32})->pivot(), (Vector2{0.5f, 0.5f}));

  EXPECT_THROW(Sprite::Create(nullptr, {0, 0, 1, 1}), std::invalid_argument);
  // One broken rule per rect: 65 is wider than the texture, x is negative, 60 + 5 passes the right
  // edge though 30 + 2 just fits the height, and the width is zero.
  for (Rect bad : {Rect{0, 0, 65, 32}, Rect{-1, 0, 10, 10}, Rect{60, 30, 5, 2}, Rect{0, 0, 0, 10}}) {
    SCOPED_TRACE(bad.x);
    EXPECT_THROW(Sprite::Create(texture, bad), std::invalid_argument);
  }
}

TEST_F(ImageTest, SetNativeSizeTakesSpritePixelsKeepingAnchors) {
  RectTransform& parent = MakeUi("parent");
  parent.sizeDelta({400, 300});
  struct Case {
    Vector2 anchorMin, anchorMax;
    // A side's length is the parent's length × the anchor span + sizeDelta. In the last case the
    // width spans 400 × 0.5 = 200, so 64 needs a delta of -136, while the height has no span and
    // takes 32 directly.
    Vector2 sizeDelta;  // expected afterwards
  } cases[] = {
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {64, 32}},     // point anchors: sizeDelta is the size
      {{0, 0}, {1, 1}, {64 - 400, 32 - 300}},     // stretched: the size beyond the parent's span
      {{0, 0.5f}, {0.5f, 0.5f}, {64 - 200, 32}},  // stretched along one axis
  };
  for (const Case& c : cases) {
    RectTransform& rt = MakeUi("image", &parent);
    rt.anchorMin(c.anchorMin);
    rt.anchorMax(c.anchorMax);
    auto* image = rt.gameObject().AddComponent<Image>();
    // The sprite covers only part of its 100 × 50 texture, so using the texture's size instead
    // would fail.
    image->sprite(Sprite::Create(MakeTexture(100, 50), {10, 10, 64, 32}));
    image->SetNativeSize();
    EXPECT_EQ(rt.anchorMin(), c.anchorMin);
    EXPECT_EQ(rt.anchorMax(), c.anchorMax);
    EXPECT_EQ(rt.sizeDelta(), c.sizeDelta);
    EXPECT_EQ(rt.rect().size(), (Vector2{64, 32}));
  }
}

TEST_F(ImageTest, SetNativeSizeWithoutSpriteChangesNothing) {
  RectTransform& rt = MakeUi("image");
  rt.sizeDelta({12, 34});
  rt.gameObject().AddComponent<Image>()->SetNativeSize();
  EXPECT_EQ(rt.sizeDelta(), (Vector2{12, 34}));
}

TEST_F(ImageTest, PreserveAspectFitsSpriteInsideRectByPivot) {
  RectTransform& rt = MakeUi("image");
  rt.sizeDelta({200, 100});
  auto* image = rt.gameObject().AddComponent<Image>();
  image->sprite(Sprite::Create(MakeTexture(50, 50), {0, 0, 50, 50}));
  // With the pivot in the middle, a 200 × 100 rect starts at (-100, -50); the square sprite is
  // still stretched over it.
  EXPECT_EQ(image->GetDrawingRect(), (Rect{-100, -50, 200, 100}));
  image->preserveAspect = true;
  // Height is the limit, giving 100 × 100. The spare width of 100 is split by pivot x: -100 + 100
  // × 0.5 = -50.
  EXPECT_EQ(image->GetDrawingRect(), (Rect{-50, -50, 100, 100}));  // centred: pivot (0.5, 0.5)
  rt.pivot({0, 0});
  EXPECT_EQ(image->GetDrawingRect(), (Rect{0, 0, 100, 100}));
  rt.sizeDelta({50, 200});
  // Now width is the limit, and with pivot y at 0 the spare 150 units all stay above the sprite.
  EXPECT_EQ(image->GetDrawingRect(), (Rect{0, 0, 50, 50}));
}

TEST_F(ImageTest, CloneKeepsSpriteAndSavedFields) {
  RectTransform& rt = MakeUi("logo");
  auto* image = rt.gameObject().AddComponent<Image>();
  auto sprite = Sprite::Create(MakeTexture(8, 8), {0, 0, 8, 8});
  image->sprite(sprite);
  image->color = Color{0.1f, 0.2f, 0.3f, 0.4f};
  image->preserveAspect = true;
  image->raycastTarget = false;

  Image& copy = Instantiate(*image);
  EXPECT_NE(&copy, image);
  // Compares pointers: the clone shares the sprite object instead of duplicating it.
  EXPECT_EQ(copy.sprite(), sprite);
  EXPECT_EQ(copy.color, (Color{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(copy.preserveAspect);
  EXPECT_FALSE(copy.raycastTarget);
  EXPECT_TRUE(ComponentRegistry::Has("Image"));
}

TEST_F(ImageTest, TemplateImageLoadsItsSpriteByName) {
  auto bg = Sprite::Create(MakeTexture(4, 4), {0, 0, 4, 4});
  std::vector<std::string> asked;
  // Records each request before answering, so the test can check which names were asked for, how
  // often and in what order.
  Image::SetSpriteLoader([&](const std::string& name) -> std::shared_ptr<Sprite> {
    asked.push_back(name);
    return name == "startBg" ? bg : nullptr;
  });
  auto parsed = Template::Parse(R"({"name": "uigamestart", "ui": true, "children": [
      {"name": "bg", "ui": true, "components": [{"type": "Image", "fields": {
          "spriteName": "startBg", "color": [1, 1, 1, 0.5], "raycastTarget": false}}]},
      {"name": "logo", "ui": true, "components": [{"type": "Image", "fields": {"spriteName": "nothing"}}]},
      {"name": "plain", "ui": true, "components": [{"type": "Image"}]}]})",
                                "uigamestart");
  ASSERT_TRUE(parsed) << parsed.error;
  auto made = (*parsed)->Instantiate();
  ASSERT_TRUE(made) << made.error;
  Transform& root = (*made)->transform();
  auto* bgImage = root.Find("bg")->GetComponent<Image>();
  EXPECT_EQ(bgImage->sprite(), bg);
  EXPECT_EQ(bgImage->color, (Color{1, 1, 1, 0.5f}));
  EXPECT_FALSE(bgImage->raycastTarget);
  EXPECT_EQ(root.Find("logo")->GetComponent<Image>()->sprite(), nullptr);  // unknown name: none (warned)
  EXPECT_EQ(root.Find("plain")->GetComponent<Image>()->sprite(), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"startBg", "nothing"}));  // only named images ask

  // A clone's bg already has its sprite and does not load again; the logo, still without one, asks.
  Instantiate(root.gameObject());
  EXPECT_EQ(asked, (std::vector<std::string>{"startBg", "nothing", "nothing"}));
}

}  // namespace
