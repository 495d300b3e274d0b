// Drawing only what changed: after every kind of change a scene can go through, the renderer that
// draws what changed shows the pixels of one that draws every frame whole; camera effects that
// tell their reach are run over it alone and skipped at rest; and the blending forms agree.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/ui/Blend.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Material.h"
#include "engine/ui/Shader.h"
#include "engine/ui/SoftwareRenderer.h"
#include "engine/ui/Text.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::MakeUi;
using UiTest::PlaceAt;

namespace {

// Inverts the pixels of `box` and says so as its reach.
class BoxHook : public Behaviour, public IRenderImageHook {
 public:
  // Both the reported reach and the drawing read this one rectangle, so a test moves, stops or
  // restarts the effect just by assigning it. The corners are half-open: {10, 10, 30, 30} covers
  // 20 × 20 pixels.
  PixelRect box;
  // Counted apart, so that a test can tell which of the two OnRenderImage forms a renderer chose.
  int wholePasses = 0, reachPasses = 0;

  void OnRenderImage(const Texture2D& source, Texture2D& destination) override {
    ++wholePasses;
    Draw(source, destination);
  }
  // At rest this still returns a value, an empty rectangle, and not nullopt: the effect goes on
  // telling its reach, which is then nothing.
  std::optional<PixelRect> RenderImageReach(const Texture2D&) override { return box; }
  // The rectangle passed in is ignored, because Draw works from `box`, the same value that
  // RenderImageReach has told.
  void OnRenderImage(const Texture2D& source, Texture2D& destination, PixelRect) override {
    ++reachPasses;
    Draw(source, destination);
  }

 private:
  void Draw(const Texture2D& source, Texture2D& destination) const {
    // Clipped to the source, so a box that hangs over the edge reads and writes no pixel outside
    // it; an empty result runs neither loop. Destination pixels outside the box are left as they
    // were.
    const PixelRect r = box.Intersect({0, 0, source.width(), source.height()});
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        Color32 c = source.GetPixel32(x, y);
        destination.SetPixel32(x, y, {static_cast<uint8_t>(255 - c.r), static_cast<uint8_t>(255 - c.g),
                                      static_cast<uint8_t>(255 - c.b), c.a});
      }
  }
};

// Holds two renderers that draw one scene: `damaged` keeps its default of drawing what changed,
// and `whole` is the reference that has this switched off. A test changes the scene and then asks
// Same().
class DamageTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(64, 48);
    whole.drawDamageOnly = false;
  }
  Image& ImageAt(RectTransform& parent, Vector2 position, Vector2 size, Color color, const char* name = "image") {
    RectTransform& rt = MakeUi(name, &parent);
    PlaceAt(rt, position, size);
    auto* image = rt.gameObject().AddComponent<Image>();
    image->color = color;
    return *image;
  }
  // Both draw; true when their frames agree.
  bool Same() {
    // Both renderers draw at each call, so `damaged` has just the changes since the previous call
    // to find, and a stale pixel it leaves shows as a difference between the two buffers.
    damaged.Render();
    whole.Render();
    return damaged.pixels() == whole.pixels();
  }

  SoftwareRenderer damaged, whole;
};

// The scene is built once and the changes pile up on it, so each case is compared on top of all
// those before it, and an area missed earlier can still show later.
TEST_F(DamageTest, EveryKindOfChangeShowsTheWholeRedrawsPixels) {
  RectTransform& canvas = MakeUi("canvas");
  canvas.gameObject().AddComponent<Canvas>();
  Image& back = ImageAt(canvas, {0, 0}, {64, 48}, {0.1f, 0.2f, 0.3f, 1}, "back");
  Image& a = ImageAt(canvas, {4, 4}, {20, 16}, {1, 0, 0, 0.5f}, "a");
  Image& b = ImageAt(canvas, {14, 10}, {20, 16}, {0, 1, 0, 1}, "b");
  // The test keeps its own pointer to the texture, so that later cases can write texels into the
  // very texture the sprite shows, without touching the sprite or the image.
  auto texture = std::make_shared<Texture2D>(4, 4, Color{1, 1, 1, 0.75f});
  Image& sprite = ImageAt(canvas, {36, 20}, {16, 16}, Color::white(), "sprite");
  sprite.sprite(Sprite::Create(texture, {0, 0, 4, 4}));
  // The name matters: a later case registers another function under it, and the material made from
  // this reference must then draw with the new one.
  Shader& shader = Shader::Register("Test/DamageFill", [](const ShaderContext& c) {
    return Color{c.GetFloat("_F"), c.uv.x, c.uv.y, 1};
  });
  auto material = std::make_shared<Material>(&shader);
  material->SetFloat("_F", 0.25f);
  Image& shaded = ImageAt(canvas, {40, 2}, {20, 12}, Color::white(), "shaded");
  shaded.material(material);
  RectTransform& label = MakeUi("label", &canvas);
  PlaceAt(label, {2, 28}, {40, 18});
  auto* text = label.gameObject().AddComponent<Text>();
  text->text = "Ab";
  text->fontSize = 14;
  text->color = Color::white();
  // Uses up the first frame, which is drawn whole in any case. Without it the first change would
  // be drawn along with everything else and would prove nothing about damage.
  ASSERT_TRUE(Same());

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The order counts. "It comes back" undoes the two cases before it, and `back` is destroyed only
  // after its last use. The lambdas capture by reference and run one by one in the loop below.
  const std::vector<Case> cases = {
      {"an image moves", [&] { static_cast<RectTransform&>(a.transform()).anchoredPosition({8, 6}); }},
      {"a tint changes", [&] { b.color = {0, 0, 1, 0.5f}; }},
      {"an image is disabled", [&] { b.enabled(false); }},
      {"an object is hidden", [&] { a.gameObject().SetActive(false); }},
      {"it comes back", [&] { a.gameObject().SetActive(true), b.enabled(true); }},
      {"siblings swap", [&] { b.transform().SetSiblingIndex(1); }},
      {"a texel changes in place", [&] { texture->SetPixel32(1, 1, {255, 0, 255, 255}); }},
      {"a texture is written through its pixels", [&] { texture->writablePixels()[0] = 7; }},
      {"a sprite is replaced", [&] { sprite.sprite(Sprite::Create(texture, {0, 0, 2, 2})); }},
      {"a material parameter changes", [&] { material->SetFloat("_F", 0.75f); }},
      {"the shader is registered again",
       [&] { Shader::Register("Test/DamageFill", [](const ShaderContext& c) { return Color{c.uv.y, 0, c.uv.x, 1}; }); }},
      {"a text changes", [&] { text->text = "Xyz"; }},
      {"a text moves", [&] { label.anchoredPosition({6, 26}); }},
      {"a text changes colour", [&] { text->color = {1, 1, 0, 1}; }},
      {"a new canvas draws above", [&] {
         RectTransform& top = MakeUi("top");
         top.gameObject().AddComponent<Canvas>()->sortingOrder = 2;
         ImageAt(top, {30, 30}, {10, 10}, {1, 1, 1, 1});
       }},
      {"an image is destroyed", [&] { Scene::DestroyImmediate(back.gameObject()); }},
      {"a camera with a background colour", [&] {
         GameObject::Create("camera").AddComponent<Camera>()->backgroundColor = {0.5f, 0, 0.5f, 1};
       }},
      {"the screen changes size", [&] { Screen::SetResolution(50, 60); }},
      {"nothing changes", [] {}},
  };
  // A mismatch is reported by the case's name and the loop goes on. Since the changes add up, the
  // first name reported is the one to look at.
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(Same()) << c.name;
  }
}

TEST_F(DamageTest, AnUnchangedFrameDrawsNothingAgain) {
  RectTransform& canvas = MakeUi("canvas");
  canvas.gameObject().AddComponent<Canvas>();
  Image& image = ImageAt(canvas, {4, 4}, {10, 10}, {1, 0, 0, 1});
  damaged.Render();
  EXPECT_EQ(damaged.lastDrawnPixels(), 64 * 48);  // the first frame is drawn whole
  damaged.Render();
  EXPECT_EQ(damaged.lastDrawnPixels(), 0);
  // The image covers columns 4 to 13 before the move and 5 to 14 after it, together 11 columns of
  // 10 rows, which gives the bound of 110 pixels below.
  static_cast<RectTransform&>(image.transform()).anchoredPosition({5, 4});
  damaged.Render();
  EXPECT_GT(damaged.lastDrawnPixels(), 0);
  EXPECT_LE(damaged.lastDrawnPixels(), 11 * 10);  // its old and new pixels, no more
}

TEST_F(DamageTest, AnEffectRunsOverItsReachAndIsSkippedAtRest) {
  RectTransform& canvas = MakeUi("canvas");
  canvas.gameObject().AddComponent<Canvas>();
  Image& moving = ImageAt(canvas, {2, 2}, {12, 12}, {1, 0, 0, 1});
  GameObject& cameraObject = GameObject::Create("camera");
  cameraObject.AddComponent<Camera>()->backgroundColor = {0, 0, 1, 1};
  auto* hook = cameraObject.AddComponent<BoxHook>();
  hook->box = {10, 10, 30, 30};
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps share one scene and one hook, so each starts from the box and the image that the
  // step before it left behind.
  const std::vector<Step> steps = {
      {"the effect's first frame", [] {}},
      {"the scene changes under it", [&] { static_cast<RectTransform&>(moving.transform()).anchoredPosition({12, 20}); }},
      {"it moves", [&] { hook->box = {30, 5, 50, 25}; }},
      {"it comes to rest", [&] { hook->box = {}; }},
      {"the scene changes at rest", [&] { moving.color = {0, 1, 0, 1}; }},
      {"it starts again", [&] { hook->box = {0, 0, 8, 48}; }},
      {"it is switched off", [&] { hook->enabled(false); }},
  };
  for (const Step& step : steps) {
    step.change();
    // The counter runs on through the whole test, so each step looks at the difference. Four of
    // the seven steps have the effect running, which makes 8 passes in the end.
    const int reachBefore = hook->reachPasses;
    EXPECT_TRUE(Same()) << step.name;
    const bool running = hook->enabled() && !hook->box.empty();
    // Each renderer ran the pass over its reach while it ran, and not at all at rest.
    EXPECT_EQ(hook->reachPasses - reachBefore, running ? 2 : 0) << step.name;
  }
  EXPECT_EQ(hook->wholePasses, 0) << "an effect that tells its reach is never run the other way";
}

// The blending forms against the one-pixel rule, over the same table of cases.
TEST(BlendTest, EveryFormGivesTheOnePixelRulesBytes) {
  using Form = void (*)(uint8_t*, const uint8_t*, const int*, size_t, Color32);
  // The portable form is there in every build; the others join only where the compiler targets
  // their instructions, so one build checks just the forms it can run.
  std::vector<std::pair<const char*, Form>> forms = {{"portable", Blend::TexelsOverPortable}};
#if defined(__SSE2__)
  forms.emplace_back("sse2", Blend::TexelsOverSse2);
#endif
#if defined(__ARM_NEON)
  forms.emplace_back("neon", Blend::TexelsOverNeon);
#endif
  // Texels: transparent, opaque, half, nearly opaque and nearly transparent, and random ones.
  std::vector<uint8_t> texels = {10, 20, 30, 0, 200, 100, 50, 255, 255, 255, 255, 128, 1, 2, 3, 254, 250, 5, 128, 1};
  // A fixed seed, so that a failing run can be repeated with the same bytes.
  std::mt19937 random(7);
  for (int i = 0; i < 64 * 4; ++i) texels.push_back(static_cast<uint8_t>(random()));
  // 20 bytes written out and 256 random ones make 276 bytes, or 69 texels.
  const int texelCount = static_cast<int>(texels.size() / 4);
  struct Case {
    const char* name;
    Color32 tint;
    size_t count;
  };
  // The counts exercise the ends of a run in groups of four pixels: 1 is less than a group, 75 is
  // 18 groups and 3 over, 9 and 33 leave 1 over.
  const Case cases[] = {{"white, one pixel", {255, 255, 255, 255}, 1},
                        {"white, a run with a tail", {255, 255, 255, 255}, 75},
                        {"tinted", {128, 64, 255, 200}, 75},
                        {"tint without alpha", {255, 255, 255, 0}, 9},
                        {"black tint", {0, 0, 0, 255}, 33}};
  for (const Case& c : cases) {
    std::vector<int> texelX(c.count);
    // Steps of 7 or 8 texels that wrap at 69, as 0, 7, 14, 22, so neighbouring pixels take texels
    // that are not neighbours and a form has to follow the index of each one.
    for (size_t i = 0; i < c.count; ++i) texelX[i] = static_cast<int>((i * 7 + i / 3) % static_cast<size_t>(texelCount));
    // Four runs of each case, that all four-pixel groups meet each kind of texel.
    std::vector<uint8_t> under(c.count * 4);
    // The pixels underneath are random in all four channels, alpha too, so the result cannot match
    // by luck of a plain background.
    for (uint8_t& v : under) v = static_cast<uint8_t>(random());
    std::vector<uint8_t> want = under;
    for (size_t i = 0; i < c.count; ++i) {
      // The expected bytes come from the one-pixel rule: tint each channel first, then blend over.
      // A texel alpha of 128 with a tint alpha of 200 gives 25600 / 255, about 100.
      const uint8_t* t = &texels[static_cast<size_t>(texelX[i]) * 4];
      BlendOver8(&want[i * 4], Div255(uint32_t{t[0]} * c.tint.r), Div255(uint32_t{t[1]} * c.tint.g),
                 Div255(uint32_t{t[2]} * c.tint.b), Div255(uint32_t{t[3]} * c.tint.a));
    }
    for (const auto& [name, form] : forms) {
      // The forms blend in place, so each gets a fresh copy of the same starting pixels.
      std::vector<uint8_t> got = under;
      form(got.data(), texels.data(), texelX.data(), c.count, c.tint);
      EXPECT_EQ(got, want) << name << ": " << c.name;
    }
  }
  // When Blend::Best names a form other than the portable one, the table must hold at least two,
  // else the form picked as best would have gone unchecked here.
  EXPECT_GE(forms.size(), 1u + (Blend::Best != Blend::Form::Portable ? 1u : 0u));
}

}  // namespace
