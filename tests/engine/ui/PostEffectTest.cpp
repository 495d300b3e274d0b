// Shaders, materials, Graphics::Blit, camera after-render hooks and images drawn with a material.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <span>
#include <stdexcept>
#include <thread>

#include "engine/platform/ThreadPool.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Image.h"
#include "engine/ui/Material.h"
#include "engine/ui/Shader.h"
#include "engine/ui/SoftwareRenderer.h"
#include "UiFixture.h"

using namespace Engine;
using UiTest::kBlue;
using UiTest::kGreen;
using UiTest::kRed;
using UiTest::kWhite;
using UiTest::MakeUi;
using UiTest::PlaceAt;

namespace {

constexpr Color32 kCyan{0, 255, 255, 255};
constexpr Color32 kYellow{255, 255, 0, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

// Flips the colour channels but keeps alpha, so opaque pixels stay opaque: red (1, 0, 0) becomes
// cyan (0, 1, 1).
Color Invert(const ShaderContext& c) {
  Color s = c.Sample(c.uv);
  return {1 - s.r, 1 - s.g, 1 - s.b, s.a};
}

// Registers on each call instead of looking the name up, so the inverting function is back in
// place even after a test has registered another one under this name.
Shader& InvertShader() { return Shader::Register("Test/Invert", Invert); }

// 2 × 2: red, green on the top row; blue, white below.
std::shared_ptr<Texture2D> Quad() {
  auto t = std::make_shared<Texture2D>(2, 2);
  t->SetPixel32(0, 0, kRed);
  t->SetPixel32(1, 0, kGreen);
  t->SetPixel32(0, 1, kBlue);
  t->SetPixel32(1, 1, kWhite);
  return t;
}

// Gives the tests a 40 × 30 screen, small enough to work out pixels by hand. Screen positions
// count up from the bottom and frame rows down from the top, so height y is row 29 - y.
class PostEffectTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(40, 30);
  }
  // Draws anew on each call, so changes made to the scene since the last frame show. Capture alone
  // would only return what was drawn before.
  static std::shared_ptr<Texture2D> Frame() {
    Renderer::Active().Render();
    return Renderer::Active().Capture();
  }
  // A root canvas with a blue background and a red square at screen (10, 5), 8 × 6.
  RectTransform& MakeScene() {
    RectTransform& canvas = MakeUi("canvas");
    canvas.gameObject().AddComponent<Canvas>();
    RectTransform& bg = MakeUi("bg", &canvas);
    UiTest::Stretch(bg);
    bg.gameObject().AddComponent<Image>()->color = Color{0, 0, 1, 1};
    // Created after the background, so it draws on top. Heights 5 to 10 become rows 24 down to 19,
    // with columns 10 to 17; the tests probe it at (13, 21).
    RectTransform& red = MakeUi("red", &canvas);
    PlaceAt(red, {10, 5}, {8, 6});
    red.gameObject().AddComponent<Image>()->color = Color{1, 0, 0, 1};
    return canvas;
  }
};

// After-render hooks for the camera's object.
class InvertHook : public Behaviour, public IRenderImageHook {
 public:
  void OnRenderImage(const Texture2D& source, Texture2D& destination) override {
    // A material on the stack is enough, since Blit has filled the destination by the time it
    // returns.
    Material material(&InvertShader());
    Graphics::Blit(source, destination, &material);
  }
};
// Sets the red channel to full: the order of the chain shows in the result.
class RedHook : public Behaviour, public IRenderImageHook {
 public:
  void OnRenderImage(const Texture2D& source, Texture2D& destination) override {
    // Registering on each call is harmless: the same name keeps the same shader object, so its
    // address stays good.
    Material material(&Shader::Register("Test/FullRed", [](const ShaderContext& c) {
      Color s = c.Sample(c.uv);
      return Color{1, s.g, s.b, s.a};
    }));
    Graphics::Blit(source, destination, &material);
  }
};
// Leaves the destination as it was given.
class IdleHook : public Behaviour, public IRenderImageHook {
 public:
  int calls = 0;
  // Writes nothing, so the hooks after it show what becomes of the frame when a hook leaves its
  // destination alone.
  void OnRenderImage(const Texture2D&, Texture2D&) override { ++calls; }
};
// Writes one pixel before it throws, so a test can tell whether a half-finished destination is
// thrown away or passed on.
class ThrowingHook : public Behaviour, public IRenderImageHook {
 public:
  void OnRenderImage(const Texture2D&, Texture2D& destination) override {
    destination.SetPixel32(0, 0, kGreen);
    throw std::runtime_error("broken effect");
  }
};

TEST_F(PostEffectTest, ShadersAreFoundByTheirRegisteredName) {
  Shader& shader = InvertShader();
  EXPECT_EQ(Shader::Find("Test/Invert"), &shader);
  EXPECT_EQ(shader.name(), "Test/Invert");
  // Unknown and empty names give null instead of throwing.
  EXPECT_EQ(Shader::Find("Test/NoSuchShader"), nullptr);
  EXPECT_EQ(Shader::Find(""), nullptr);

  // Registering the name again keeps the object, so a material made from it runs the new function.
  Material material(&shader);
  // The material points to the shader object and holds no copy of its function, which is why it
  // picks up the new one without being touched.
  Shader& again = Shader::Register("Test/Invert", [](const ShaderContext&) { return Color{0, 1, 0, 1}; });
  EXPECT_EQ(&again, &shader);
  Texture2D src(1, 1, Color::white()), dst;
  Graphics::Blit(src, dst, &material);
  EXPECT_EQ(dst.GetPixel32(0, 0), kGreen);
  // Puts the inverting function back, because the shared shader object would otherwise go on
  // painting green.
  InvertShader();
}

TEST_F(PostEffectTest, BlitCopiesWithoutAMaterialAndInvertsThroughOne) {
  const auto quad = Quad();
  Texture2D copy;  // empty: takes the source's size
  Graphics::Blit(*quad, copy, nullptr);
  ASSERT_EQ(copy.width(), 2);
  ASSERT_EQ(copy.height(), 2);
  EXPECT_EQ(copy.pixels(), quad->pixels());

  // A material without a shader acts like no material at all: a plain copy.
  Material noShader;
  // Filled with black first, so a pixel that the pass missed would show up in the comparison.
  Texture2D copy2(2, 2, Color::black());
  Graphics::Blit(*quad, copy2, &noShader);
  EXPECT_EQ(copy2.pixels(), quad->pixels());

  Material invert(&InvertShader());
  Texture2D inverted(2, 2, Color::black());
  Graphics::Blit(*quad, inverted, &invert);
  EXPECT_EQ(inverted.GetPixel32(0, 0), kCyan);
  EXPECT_EQ(inverted.GetPixel32(1, 0), (Color32{255, 0, 255, 255}));
  EXPECT_EQ(inverted.GetPixel32(0, 1), kYellow);
  EXPECT_EQ(inverted.GetPixel32(1, 1), kBlack);

  // A larger destination is covered with the source stretched over it (nearest texel).
  Texture2D big(4, 4, Color::black());
  // Pixel centres decide the texel: x = 1 gives 1.5 / 4 × 2 = 0.75, texel 0, and x = 2 gives 2.5 /
  // 4 × 2 = 1.25, texel 1. Each texel therefore covers a 2 × 2 block.
  Graphics::Blit(*quad, big, nullptr);
  EXPECT_EQ(big.GetPixel32(1, 1), kRed);
  EXPECT_EQ(big.GetPixel32(2, 1), kGreen);
  EXPECT_EQ(big.GetPixel32(1, 2), kBlue);
  EXPECT_EQ(big.GetPixel32(3, 3), kWhite);

  // Onto itself: every pixel is computed from the original.
  Texture2D self(2, 2, std::vector<uint8_t>(quad->pixels()));
  Graphics::Blit(self, self, &invert);
  EXPECT_EQ(self.pixels(), inverted.pixels());
}

TEST_F(PostEffectTest, MaterialParametersReachTheShader) {
  // Each output channel carries one kind of parameter: red a float, green a vector, blue a colour,
  // alpha a texture. A wrong channel thus points at the setter that failed. The unset float must
  // read as 0, or red would move away from 0.2.
  Shader& shader = Shader::Register("Test/Params", [](const ShaderContext& c) {
    const Vector4 v = c.GetVector("_V");
    const Color tex = ShaderContext::Sample(c.GetTexture("_Tex"), {0.5f, 0.5f});
    return Color{c.GetFloat("_F") + c.GetFloat("_Unset"), v.y, c.GetColor("_C").b, tex.a};
  });
  Material material(&shader);
  material.dontSave = true;
  material.SetFloat("_F", 0.2f);
  material.SetVector("_V", 0, 0.4f, 0, 0);
  material.SetColor("_C", Color{0, 0, 0.6f, 1});
  material.SetTexture("_Tex", std::make_shared<Texture2D>(1, 1, Color{0, 0, 0, 0.8f}));
  EXPECT_FLOAT_EQ(material.GetFloat("_F"), 0.2f);
  EXPECT_EQ(material.GetVector("_V"), (Vector4{0, 0.4f, 0, 0}));
  EXPECT_TRUE(material.HasProperty("_Tex"));
  EXPECT_FALSE(material.HasProperty("_Unset"));
  EXPECT_EQ(material.GetTexture("_Unset"), nullptr);

  Texture2D src(3, 2), dst;
  Graphics::Blit(src, dst, &material);
  // The output does not depend on uv, so one pixel stands for the pass. The expected colour goes
  // through the same conversion to bytes, which keeps rounding out of the comparison.
  EXPECT_EQ(dst.GetPixel32(2, 1), Color32::From({0.2f, 0.4f, 0.6f, 0.8f}));

  // A changed parameter is seen by the next pass.
  material.SetVector("_V", Vector4{0, 1, 0, 0});
  Graphics::Blit(src, dst, &material);
  EXPECT_EQ(dst.GetPixel32(0, 0).g, 255);
}

TEST_F(PostEffectTest, MaterialTexturesAreSampledPerTheirWrapAndFilterModes) {
  // The shader reads a 2 × 1 texture (black, white) a quarter of the width right of each pixel
  // of a 4 × 1 pass: its last pixel reads past the right edge.
  Shader& shader = Shader::Register("Test/ShiftedRead", [](const ShaderContext& c) {
    // The four pixel centres 0.125, 0.375, 0.625 and 0.875 become reads at 0.375, 0.625, 0.875 and
    // 1.125. Only the last passes the edge: Clamp holds it at white, Repeat wraps it to 0.125,
    // which is black under Point.
    const float r = ShaderContext::Sample(c.GetTexture("_Tex"), {c.uv.x + 0.25f, 0.5f}).r;
    return Color{r, r, r, 1};
  });
  auto tex = std::make_shared<Texture2D>(2, 1);
  tex->SetPixel32(0, 0, kBlack);
  tex->SetPixel32(1, 0, kWhite);
  Material material(&shader);
  material.SetTexture("_Tex", tex);
  // Bilinear blends between texel centres at 0.25 and 0.75. The read at 0.375 is a quarter of the
  // way to white, 255 × 0.25 ≈ 64, and 0.625 gives 191. Under Repeat the read at 0.875 already
  // blends with the black texel beyond the edge, so it drops from 255 to 191.
  struct Case {
    TextureWrapMode wrap;
    FilterMode filter;
    std::array<uint8_t, 4> red;  // the pass's four pixels
  };
  for (const Case& c : {Case{TextureWrapMode::Clamp, FilterMode::Point, {0, 255, 255, 255}},
                        Case{TextureWrapMode::Repeat, FilterMode::Point, {0, 255, 255, 0}},
                        Case{TextureWrapMode::Clamp, FilterMode::Bilinear, {64, 191, 255, 255}},
                        Case{TextureWrapMode::Repeat, FilterMode::Bilinear, {64, 191, 191, 64}}}) {
    // The modes belong to the texture, which the material shares, so the next pass sees them
    // without another SetTexture.
    tex->wrapMode(c.wrap);
    tex->filterMode(c.filter);
    Texture2D src(4, 1), dst;
    Graphics::Blit(src, dst, &material);
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.GetPixel32(x, 0).r, c.red[static_cast<size_t>(x)])
          << "x " << x << " wrap " << int(c.wrap) << " filter " << int(c.filter);
  }
}

TEST_F(PostEffectTest, APreparedShaderReadsItsParametersOncePerBand) {
  // Atomic because bands may be prepared on several pool threads at once.
  std::atomic<int> prepared{0};
  // The outer function runs once for a band and returns the function that runs for each pixel.
  Shader& shader = Shader::RegisterPrepared("Test/Prepared", [&prepared](const ShaderContext& pass) -> Shader::Function {
    ++prepared;
    const float f = pass.GetFloat("_F");
    // The value is captured by copy, so the pixel function needs no parameter lookup of its own.
    return [f](const ShaderContext& c) { return Color{f, c.Sample(c.uv).g, 0, 1}; };
  });
  ASSERT_EQ(Shader::Find("Test/Prepared"), &shader);
  Material material(&shader);
  material.SetFloat("_F", 0.4f);
  Texture2D src(8, 64, Color{0, 1, 0, 1}), dst;
  Graphics::Blit(src, dst, &material);
  // 0.4 × 255 = 102 for red; green comes from the source, which shows that the returned function
  // still samples per pixel.
  EXPECT_EQ(dst.GetPixel32(7, 63), (Color32{102, 255, 0, 255}));
  EXPECT_GE(prepared.load(), 1);
  EXPECT_LE(prepared.load(), 64) << "once per band of rows (a band is a row at the least), never per pixel";
  // Run prepares for its one pixel; an empty function copies the source.
  ShaderContext one;
  one.source = &src;
  one.material = &material;
  EXPECT_EQ(Color32::From(shader.Run(one)), (Color32{102, 255, 0, 255}));
  Shader& copies = Shader::RegisterPrepared("Test/PreparedEmpty", [](const ShaderContext&) { return Shader::Function{}; });
  Material copy(&copies);
  Graphics::Blit(src, dst, &copy);
  EXPECT_EQ(dst.GetPixel32(3, 3), (Color32{0, 255, 0, 255}));
  // Registering the name again with a plain function replaces the preparer.
  Shader::Register("Test/Prepared", [](const ShaderContext&) { return Color{0, 0, 1, 1}; });
  Graphics::Blit(src, dst, &material);
  EXPECT_EQ(dst.GetPixel32(0, 0), (Color32{0, 0, 255, 255}));
}

TEST_F(PostEffectTest, PassesUseTheRowFormAndImagesThePixelOne) {
  // Rows paint red, from the material's "_F"; pixels paint blue. An empty row form copies.
  bool rowsOn = true;
  // Takes two preparers: the first returns a pixel function, the second receives the pass's width
  // and height and returns a function that fills whole rows.
  Shader& shader = Shader::RegisterPrepared(
      "Test/Rows", [](const ShaderContext&) -> Shader::Function { return [](const ShaderContext&) { return Color{0, 0, 1, 1}; }; },
      [&rowsOn](const ShaderContext& pass, int width, int) -> Shader::RowFunction {
        if (!rowsOn) return {};
        // The parameter is read and turned into a byte once here, before any row is filled.
        const uint8_t red = Color32::From({pass.GetFloat("_F"), 0, 0, 1}).r;
        return [red, width](int, std::span<uint8_t> row) {
          // The span holds four bytes per pixel in red, green, blue, alpha order. On failure
          // ASSERT_EQ returns from the lambda, which compiles only because the lambda returns
          // nothing.
          ASSERT_EQ(row.size(), static_cast<size_t>(width) * 4);
          for (size_t i = 0; i < row.size(); i += 4) {
            row[i] = red;
            row[i + 1] = row[i + 2] = 0;
            row[i + 3] = 255;
          }
        };
      });
  EXPECT_TRUE(shader.hasRows());
  Material material(&shader);
  material.SetFloat("_F", 1);
  Texture2D src(5, 40, Color{0, 1, 0, 1}), dst;
  Graphics::Blit(src, dst, &material);
  // First, last and middle rows, which may fall in different bands.
  for (auto [x, y] : {std::pair{0, 0}, {4, 39}, {2, 20}}) EXPECT_EQ(dst.GetPixel32(x, y), kRed);
  // Run takes the pixel form even though a row form exists. The empty context will do, since the
  // blue is constant.
  EXPECT_EQ(Color32::From(shader.Run(ShaderContext{})), kBlue);
  rowsOn = false;
  Graphics::Blit(src, dst, &material);
  // Green is the source's colour: an empty row form means a copy, not a fall back to the blue
  // pixel function.
  EXPECT_EQ(dst.GetPixel32(2, 20), kGreen);
}

TEST_F(PostEffectTest, BlitRefusesAnAlpha8Destination) {
  Texture2D src(2, 2), dst(2, 2, TextureFormat::Alpha8, false);
  EXPECT_THROW(Graphics::Blit(src, dst), std::invalid_argument);
  // The destination is refused before anything is written to it.
  EXPECT_EQ(dst.rawData()[0], 0);
}

TEST_F(PostEffectTest, ShaderThatThrowsRaisesFromBlit) {
  Shader& shader = Shader::Register("Test/Throws", [](const ShaderContext& c) -> Color {
    // In the 8 rows of the destination the centres of rows 0 to 3 lie below 0.5, so only the upper
    // half throws. Rows may run on pool threads, and the exception still has to reach the caller
    // of Blit.
    if (c.uv.y < 0.5f) throw std::runtime_error("bad pixel");
    return Color::white();
  });
  Material material(&shader);
  Texture2D src(4, 8), dst;
  EXPECT_THROW(Graphics::Blit(src, dst, &material), std::runtime_error);
}

TEST_F(PostEffectTest, CameraClearsToItsBackgroundAndGivesTheScreenAspect) {
  auto& cam = GameObject::Create("camera");
  Camera* camera = cam.AddComponent<Camera>();
  camera->backgroundColor = Color{0, 1, 0, 1};
  EXPECT_EQ(Camera::main(), camera);
  EXPECT_FLOAT_EQ(camera->aspect(), 40.0f / 30.0f);
  // There is no canvas in the scene, so the pixel shows the clear colour alone.
  EXPECT_EQ(Frame()->GetPixel32(5, 5), kGreen);

  // A disabled camera is no longer the main one, nor does its background colour clear the frame.
  camera->enabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(Frame()->GetPixel32(5, 5), kBlack);  // the renderer's clearColor
}

TEST_F(PostEffectTest, CameraHookInvertsTheFrame) {
  MakeScene();
  auto& cam = GameObject::Create("camera");
  cam.AddComponent<Camera>();
  cam.AddComponent<InvertHook>();
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(13, 21), kCyan);    // the red square
  EXPECT_EQ(frame->GetPixel32(0, 0), kYellow);    // the blue background

  // Hooks on another object, or disabled ones, do not run.
  cam.GetComponent<InvertHook>()->enabled(false);
  // This object has no camera, so its enabled hook must leave the frame alone.
  GameObject::Create("other").AddComponent<InvertHook>();
  frame = Frame();
  EXPECT_EQ(frame->GetPixel32(13, 21), kRed);
  EXPECT_EQ(frame->GetPixel32(0, 0), kBlue);
}

TEST_F(PostEffectTest, HooksChainInComponentOrder) {
  MakeScene();
  auto& cam = GameObject::Create("camera");
  cam.AddComponent<Camera>();
  cam.AddComponent<InvertHook>();
  IdleHook* idle = cam.AddComponent<IdleHook>();
  cam.AddComponent<RedHook>();
  // Blue → inverted yellow → kept by the idle hook → red full: still yellow. Red → cyan → white.
  auto frame = Frame();
  EXPECT_EQ(idle->calls, 1);
  EXPECT_EQ(frame->GetPixel32(0, 0), kYellow);
  EXPECT_EQ(frame->GetPixel32(13, 21), kWhite);

  // The other order: red full first, then inverted. Blue → magenta → green; red → red → cyan.
  auto& cam2 = GameObject::Create("camera2");
  // Leaves camera2 as the only active camera, so the first chain takes no part in the next frame.
  cam.SetActive(false);
  cam2.AddComponent<Camera>();
  cam2.AddComponent<RedHook>();
  cam2.AddComponent<InvertHook>();
  frame = Frame();
  EXPECT_EQ(frame->GetPixel32(0, 0), kGreen);
  EXPECT_EQ(frame->GetPixel32(13, 21), kCyan);
}

TEST_F(PostEffectTest, HookThatThrowsIsLoggedAndTheChainGoesOn) {
  MakeScene();
  auto& cam = GameObject::Create("camera");
  cam.AddComponent<Camera>();
  // Placed first, so that the inverting hook after it shows which picture was handed on. Had the
  // green pixel survived, (0, 0) would come out magenta instead of yellow.
  cam.AddComponent<ThrowingHook>();
  cam.AddComponent<InvertHook>();
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(0, 0), kYellow);  // the throwing hook's green pixel was dropped
  EXPECT_EQ(frame->GetPixel32(13, 21), kCyan);
}

TEST_F(PostEffectTest, ImageWithAMaterialIsDrawnByItsShader) {
  RectTransform& canvas = MakeUi("canvas");
  canvas.gameObject().AddComponent<Canvas>();
  RectTransform& rt = MakeUi("image", &canvas);
  PlaceAt(rt, {0, 20}, {10, 10});  // the frame's top-left 10 × 10
  Image* image = rt.gameObject().AddComponent<Image>();
  // Each texel covers 5 × 5 pixels of the 10 × 10 image, so the probes at 2 and 7 lie well inside
  // their texels.
  image->sprite(Sprite::Create(Quad(), {0, 0, 2, 2}));
  auto material = std::make_shared<Material>(&InvertShader());
  image->material(material);
  auto frame = Frame();
  EXPECT_EQ(frame->GetPixel32(2, 2), kCyan);                      // red texel, top left
  EXPECT_EQ(frame->GetPixel32(7, 2), (Color32{255, 0, 255, 255}));  // green, top right
  EXPECT_EQ(frame->GetPixel32(2, 7), kYellow);                    // blue, bottom left
  EXPECT_EQ(frame->GetPixel32(7, 7), kBlack);                     // white, bottom right
  EXPECT_EQ(frame->GetPixel32(12, 2), kBlack);                    // outside: the clear colour

  // The tint multiplies the shader's colour; a sprite of part of the texture gives its texels' uv.
  image->color = Color{0, 1, 1, 1};
  // The shader must see uv within this one texel. If uv ran over the whole texture, (2, 2) would
  // read red, and the tint would turn that black instead of cyan.
  image->sprite(Sprite::Create(Quad(), {1, 1, 1, 1}));  // the white texel
  image->material(std::make_shared<Material>(&Shader::Register("Test/Source", [](const ShaderContext& c) {
    return c.Sample(c.uv);
  })));
  frame = Frame();
  EXPECT_EQ(frame->GetPixel32(2, 2), kCyan);
  EXPECT_EQ(frame->GetPixel32(7, 7), kCyan);

  // No material: today's drawing again.
  image->material(nullptr);
  // The tint stays on the image when the material goes, so it is reset too; otherwise the red
  // texel would be drawn black.
  image->color = Color::white();
  image->sprite(Sprite::Create(Quad(), {0, 0, 2, 2}));
  EXPECT_EQ(Frame()->GetPixel32(2, 2), kRed);
}

TEST_F(PostEffectTest, BlitBandsOnThePoolMatchOneThread) {
  // Mirrored in x and squared in y, so a band that started from the wrong row or column would give
  // different pixels.
  Shader& shader = Shader::Register("Test/Pattern", [&](const ShaderContext& c) {
    const Color s = c.Sample({1 - c.uv.x, c.uv.y * c.uv.y});
    return Color{s.r * c.uv.x, s.g, c.uv.y, c.GetFloat("_A")};
  });
  Material material(&shader);
  material.SetFloat("_A", 0.5f);
  Texture2D src(37, 23);
  // The largest products, 36 × 7 = 252 and 22 × 11 = 242, still fit in a byte, so the values do
  // not wrap.
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x)
      src.SetPixel32(x, y, {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x ^ y), 255});

  // 61 × 97 is no multiple of 37 × 23, and 97 is prime, so neither the stretching nor a split into
  // several bands comes out even.
  Texture2D pooled(61, 97, Color::clear());
  Graphics::Blit(src, pooled, &material);

  Texture2D single(61, 97, Color::clear());
  // Fills all rows in one call as the reference; the pooled result must match it byte for byte.
  Graphics::BlitRows(src, single, &material, 0, single.height());
  EXPECT_EQ(pooled.pixels(), single.pixels());
}

}  // namespace
