/*
 * Keeps three droplet clocks and turns them, with the camera's aspect and the tuning values, into
 * material parameters for a ripple shader. Start bakes the waveform into a texture and makes the
 * material; until then the render hooks leave the image alone. Update ages the droplets and then
 * sends the parameters, and the hooks draw with whatever was sent last. Emit only rewrites a slot,
 * so a new ring reaches the shader with the next send.
 */
#include "launcher/widgets/RippleEffect.h"

#include <limits>
#include <string>

#include "engine/core/Fields.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"
#include "engine/ui/Graphics.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(RippleEffect);

void RippleEffect::Droplet::Reset(Engine::Vector2 pos) {
  position = pos;
  time = 0;
}

void RippleEffect::Droplet::Update() { time += Engine::Time::deltaTime(); }

// Scaling x by the aspect puts both axes in screen heights, so rings come out round: at aspect
// 0.5, x = 0.5 is sent as 0.25.
Engine::Vector4 RippleEffect::Droplet::MakeShaderParameter(float aspect) const {
  return {position.x * aspect, position.y, time, 0};
}

Engine::AnimationCurve RippleEffect::DefaultWaveform() {
  return {{0, 0.5f},     {0.05f, 1},     {0.15f, 0.1f}, {0.25f, 0.8f}, {0.35f, 0.3f}, {0.45f, 0.6f},
          {0.55f, 0.4f}, {0.65f, 0.55f}, {0.75f, 0.46f}, {0.85f, 0.52f}, {0.99f, 0.5f}};
}

void RippleEffect::Fields(Engine::FieldVisitor& v) {
  v.Field("c", c);
  v.Field("seaLevel", seaLevel);
  v.Field("waveform", waveform);
  v.Field("refractionStrength", refractionStrength);
  v.Field("reflectionColor", reflectionColor);
  v.Field("reflectionStrength", reflectionStrength);
  v.Field("waveSpeed", waveSpeed);
}

void RippleEffect::Start() {
  HasCamera();  // logged here, at start, when it is missing; the rest is made all the same

  gradTexture = std::make_shared<Engine::Texture2D>(GradientWidth, 1, Engine::TextureFormat::Alpha8, false);
  gradTexture->wrapMode(Engine::TextureWrapMode::Clamp);
  gradTexture->filterMode(Engine::FilterMode::Bilinear);
  for (int i = 0; i < GradientWidth; ++i) {
    // Samples at i / 2048: texel 1024 reads the curve at 0.5 and the last texel at about 0.9995,
    // never at 1. Later changes to waveform do not reach the texture.
    const float v = waveform.Evaluate(1.0f / GradientWidth * static_cast<float>(i));
    gradTexture->SetPixel(i, 0, Engine::Color{v, v, v, v});
  }
  gradTexture->Apply();

  material = std::make_shared<Engine::Material>(FindShader());
  material->dontSave = true;
  material->SetTexture("_GradTex", gradTexture);
  UpdateShaderParameters();
}

void RippleEffect::Update() {
  // Without the camera the droplets do not age either, so their rings resume where they stood.
  if (!HasCamera()) return;
  for (Droplet& droplet : droplets) droplet.Update();
  UpdateShaderParameters();
}

// A fourth ring replaces the first even if it is still running. From 2147483647 the slot is 1 and
// the count becomes 2, so the next call takes slot 2.
void RippleEffect::Emit(float x, float y) {
  // A count set negative in scene data still picks a slot in [0, 3).
  const int32_t slot = (dropCount % 3 + 3) % 3;
  // At the top of int32 the count goes on from the next slot's smallest count instead of wrapping
  // to a negative number.
  dropCount = dropCount == std::numeric_limits<int32_t>::max() ? slot + 1 : dropCount + 1;
  droplets[static_cast<size_t>(slot)].Reset({x, y});
}

void RippleEffect::SetSeaLevel(float seaLevel_) { seaLevel = seaLevel_; }

void RippleEffect::UpdateShaderParameters() {
  if (!material || !c) return;
  const float a = c->aspect();
  material->SetVector("_Drop1", droplets[0].MakeShaderParameter(a));
  material->SetVector("_Drop2", droplets[1].MakeShaderParameter(a));
  material->SetVector("_Drop3", droplets[2].MakeShaderParameter(a));
  material->SetFloat("_SeaLevel", seaLevel);
  material->SetColor("_Reflection", reflectionColor);
  material->SetVector("_Params1", a, 1, 1 / waveSpeed, 0);
  material->SetVector("_Params2", 1, 1 / a, refractionStrength, reflectionStrength);
}

void RippleEffect::OnRenderImage(const Engine::Texture2D& source, Engine::Texture2D& destination) {
  // Before start, or without the camera that the parameters come from, the image stays as it is
  // (the destination starts as its copy).
  if (!material || !c) return;
  // Retries a lookup that failed at start, so a shader registered later is picked up here. Once
  // the material has a shader, assigning the shader field no longer changes the pass.
  if (!material->shader()) material->shader(FindShader());
  Engine::Graphics::Blit(source, destination, material.get());
}

std::optional<Engine::PixelRect> RippleEffect::RenderImageReach(const Engine::Texture2D& source) {
  if (!material || !c) return Engine::PixelRect{};
  if (!material->shader()) material->shader(FindShader());
  const Engine::Shader* pass = material->shader();
  if (!pass) return Engine::PixelRect{};  // copied through
  // The same source and material as the draw, so the reach matches the pixels the pass will
  // change.
  Engine::ShaderContext context;
  context.source = &source;
  context.material = material.get();
  return pass->Reach(context, source.width(), source.height());
}

void RippleEffect::OnRenderImage(const Engine::Texture2D& source, Engine::Texture2D& destination,
                                 Engine::PixelRect reach) {
  if (!material || !c) return;
  if (!material->shader()) material->shader(FindShader());
  Engine::Graphics::Blit(source, destination, material.get(), reach);
}

bool RippleEffect::HasCamera() {
  if (c) return true;
  if (!cameraMissingLogged_) {
    cameraMissingLogged_ = true;
    Engine::Log::Error("error  it is null");
  }
  return false;
}

// A hit is cached in shader and ends the lookups; a miss is looked up again on the next call, but
// logged only once.
Engine::Shader* RippleEffect::FindShader() {
  if (!shader) shader = Engine::Shader::Find(ShaderName);
  if (shader) return shader;
  if (!shaderMissingLogged_) {
    shaderMissingLogged_ = true;
    Engine::Log::Error(std::string("RippleEffect: no shader \"") + ShaderName + "\"; the image is copied through");
  }
  return nullptr;
}

}  // namespace Orvane
