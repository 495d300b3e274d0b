#include "launcher/widgets/RippleEffect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/UiFixture.h"

namespace {

using Engine::Color32;
using Engine::Vector4;
using Orvane::RippleEffect;

constexpr double Frame = 0.02;

void ExpectVector(const Vector4& got, const Vector4& want) {
  EXPECT_NEAR(got.x, want.x, 1e-3);
  EXPECT_NEAR(got.y, want.y, 1e-3);
  EXPECT_NEAR(got.z, want.z, 1e-3);
  EXPECT_NEAR(got.w, want.w, 1e-3);
}

// A 16:9 screen (16 × 9 pixels, so that a frame is cheap to draw) and a camera object that holds
// the effect. Log lines are kept. The shader name the effect looks up is never registered in
// this program, so its missing-shader path is the one taken unless a test sets `shader`.
class RippleEffectTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Engine::Screen::SetResolution(16, 9);
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) { lines.push_back(e.message); });
    auto& object = Engine::GameObject::Create("camera");
    camera = object.AddComponent<Engine::Camera>();
    camera->backgroundColor = Engine::Color{0, 0, 1, 1};
    ripple = object.AddComponent<RippleEffect>();
  }
  void TearDown() override {
    Engine::Log::RemoveSink(sink_);
    UiFixture::TearDown();
  }
  // Runs frames on the manual clock (the first one runs the effect's start step).
  static void Frames(int n, double seconds = Frame) {
    for (int i = 0; i < n; ++i) Engine::Application::Step(seconds);
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  static Color32 RenderedPixel(int x, int y) {
    Engine::Renderer::Active().Render();
    return Engine::Renderer::Active().Capture()->GetPixel32(x, y);
  }
  Vector4 Param(const char* name) const { return ripple->material->GetVector(name); }

  Engine::Camera* camera = nullptr;
  RippleEffect* ripple = nullptr;
  std::vector<std::string> lines;

 private:
  int sink_ = 0;
};

TEST_F(RippleEffectTest, SendsTheDropletsAndSettingsWithTheCamerasAspect) {
  ripple->c = Engine::Ref<Engine::Camera>(camera);
  Frames(1);
  ASSERT_TRUE(ripple->material);
  EXPECT_TRUE(ripple->material->dontSave);
  ripple->Emit(0.5f, 0.5f);
  ripple->UpdateShaderParameters();
  const float a = 16.0f / 9.0f;
  ExpectVector(Param("_Drop1"), {0.889f, 0.5f, 0, 0});
  ExpectVector(Param("_Drop2"), {0, 0, 1000.02f, 0});  // a new droplet counts as long finished
  ExpectVector(Param("_Params1"), {a, 1, 0.8f, 0});
  ExpectVector(Param("_Params2"), {1, 0.5625f, 0.5f, 0.7f});
  EXPECT_FLOAT_EQ(ripple->material->GetFloat("_SeaLevel"), -1);
  EXPECT_EQ(ripple->material->GetColor("_Reflection"), (Engine::Color{0.5f, 0.5f, 0.5f, 1}));

  // Each frame adds its time to every droplet; a new sea level goes out with the next frame.
  ripple->SetSeaLevel(0.2f);
  EXPECT_FLOAT_EQ(ripple->material->GetFloat("_SeaLevel"), -1);
  Frames(3, 0.1);
  EXPECT_FLOAT_EQ(ripple->material->GetFloat("_SeaLevel"), 0.2f);
  EXPECT_NEAR(Param("_Drop1").z, 0.3f, 1e-4);
  EXPECT_NEAR(Param("_Drop3").z, 1000.32f, 1e-2);  // the start frame counted too
}

TEST_F(RippleEffectTest, SamplesTheWaveformIntoAnAlphaGradient) {
  ripple->c = Engine::Ref<Engine::Camera>(camera);
  Frames(1);
  const auto& grad = ripple->gradTexture;
  ASSERT_TRUE(grad);
  EXPECT_EQ(grad->width(), 2048);
  EXPECT_EQ(grad->height(), 1);
  EXPECT_EQ(grad->format(), Engine::TextureFormat::Alpha8);
  EXPECT_EQ(grad->mipmapCount(), 1);
  EXPECT_EQ(grad->wrapMode(), Engine::TextureWrapMode::Clamp);
  EXPECT_EQ(grad->filterMode(), Engine::FilterMode::Bilinear);
  EXPECT_EQ(ripple->material->GetTexture("_GradTex"), grad);
  const auto alpha = grad->rawData();
  ASSERT_EQ(alpha.size(), 2048u);
  EXPECT_EQ(alpha[0], 128);      // 0.5, the first key
  EXPECT_GE(alpha[102], 250);    // time 0.0498, next to the key (0.05, 1)
  EXPECT_EQ(alpha[2047], 128);   // past the last key (0.99, 0.5)
  // Between keys the texels follow the curve.
  for (int i : {300, 700, 1500})
    EXPECT_NEAR(alpha[static_cast<size_t>(i)] / 255.0f, ripple->waveform.Evaluate(i / 2048.0f), 1.0f / 255) << i;
}

TEST_F(RippleEffectTest, EmitFillsTheSlotsInTurnAndNeverPicksANegativeOne) {
  ripple->c = Engine::Ref<Engine::Camera>(camera);
  Frames(1);
  for (int i = 1; i <= 4; ++i) {
    Frames(1);
    ripple->Emit(0.1f * i, 0.2f * i);
  }
  EXPECT_EQ(ripple->dropCount, 4);
  EXPECT_FLOAT_EQ(ripple->droplets[0].position.x, 0.4f);  // the fourth replaced the first
  EXPECT_FLOAT_EQ(ripple->droplets[0].time, 0);
  EXPECT_FLOAT_EQ(ripple->droplets[1].position.x, 0.2f);
  EXPECT_NEAR(ripple->droplets[1].time, 2 * Frame, 1e-5);  // emitted two frames earlier
  EXPECT_FLOAT_EQ(ripple->droplets[2].position.x, 0.3f);
  ripple->UpdateShaderParameters();
  EXPECT_NEAR(Param("_Drop1").y, 0.8f, 1e-5);

  // Up to and past the top of int32 (slots 0, 1, 2, 0, ...), and from a count below zero.
  struct Case {
    int32_t count;
    std::vector<int> slots;
  };
  const int32_t top = std::numeric_limits<int32_t>::max();  // top % 3 == 1
  for (const Case& c : {Case{top - 1, {0, 1, 2, 0}}, Case{-5, {1, 2, 0}}}) {
    ripple->dropCount = c.count;
    for (size_t i = 0; i < c.slots.size(); ++i) {
      const float x = 10.0f + static_cast<float>(i);
      ripple->Emit(x, 0);
      if (c.count >= 0) {
        EXPECT_GE(ripple->dropCount, 0) << c.count;
      }
      EXPECT_FLOAT_EQ(ripple->droplets[static_cast<size_t>(c.slots[i])].position.x, x) << c.count << " #" << i;
    }
  }
}

TEST_F(RippleEffectTest, WithoutACameraLogsOnceSkipsItsUpdateAndLeavesTheImage) {
  ripple->Emit(0.5f, 0.5f);  // before the start step: kept, not lost
  Frames(5);
  EXPECT_EQ(Count("error  it is null"), 1);
  EXPECT_FLOAT_EQ(ripple->droplets[0].time, 0);  // no per-frame update ran
  EXPECT_FALSE(ripple->material->HasProperty("_Drop1"));
  EXPECT_EQ(RenderedPixel(3, 3), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(Count("error  it is null"), 1);
}

TEST_F(RippleEffectTest, AMissingShaderIsLoggedOnceAndThePassCopiesTheImage) {
  ripple->c = Engine::Ref<Engine::Camera>(camera);
  Frames(1);
  ASSERT_EQ(ripple->material->shader(), nullptr);
  for (int i = 0; i < 3; ++i) {
    Frames(1);
    EXPECT_EQ(RenderedPixel(8, 4), (Color32{0, 0, 255, 255}));
  }
  EXPECT_EQ(Count("RippleEffect: no shader \"Hidden/Ripple Effect\"; the image is copied through"), 1);
}

TEST_F(RippleEffectTest, DrawsTheCameraImageThroughItsShader) {
  // Shows what the pass receives: red = the first droplet's time (its x over 2 in green), blue
  // from the camera's image, alpha from the gradient's first texel.
  Engine::Shader& probe = Engine::Shader::RegisterPrepared("Test/RippleProbe", [](const Engine::ShaderContext& pass) {
    const Vector4 drop = pass.GetVector("_Drop1");
    const Engine::Texture2D* grad = pass.GetTexture("_GradTex");
    return [drop, grad](const Engine::ShaderContext& c) {
      const Engine::Color image = c.Sample(c.uv);
      return Engine::Color{drop.z, drop.x / 2, image.b, Engine::ShaderContext::Sample(grad, {0, 0.5f}).a};
    };
  });
  ripple->c = Engine::Ref<Engine::Camera>(camera);
  ripple->shader = &probe;
  Frames(1);
  ripple->Emit(0.5f, 0.5f);
  Frames(10);  // time 0.2
  EXPECT_EQ(RenderedPixel(5, 5), (Color32{51, 113, 255, 128}));
  EXPECT_EQ(Count("error  it is null"), 0);
}

}  // namespace
