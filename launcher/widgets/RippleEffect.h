#pragma once
// RippleEffect: a full-screen post effect that puts ripples from up to three droplets onto the
// camera's image. It belongs on the camera's object (the renderer runs after-render hooks only
// there) and is a single-instance component. The picture is drawn by the shader named
// "Hidden/Ripple Effect" (or the one set in `shader`), which the content registers; this
// component only feeds it, every frame:
//
//   "_Drop1".."_Drop3"  (x × aspect, y, seconds since the droplet was emitted, 0), per slot
//   "_SeaLevel"         seaLevel
//   "_Reflection"       reflectionColor
//   "_Params1"          (aspect, 1, 1 / waveSpeed, 0)
//   "_Params2"          (1, 1 / aspect, refractionStrength, reflectionStrength)
//   "_GradTex"          the waveform sampled into 2048 × 1 Alpha8 texels, clamped, bilinear
//
//   RippleEffect* ripple = camera.gameObject().AddComponent<Orvane::RippleEffect>();
//   ripple->c = Engine::Ref<Engine::Camera>(&camera);
//   ripple->Emit(0.5f, 0.5f);                   // a ring from the middle of the screen
//
// Without `c` it logs "error  it is null" once and does nothing per frame; its pass leaves the
// image as it is. Without the shader (none registered at start or later) it logs that once and
// the pass copies the image through.
//
// Saved fields: "c", "seaLevel", "waveform", "refractionStrength", "reflectionColor",
// "reflectionStrength", "waveSpeed".

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Material.h"
#include "engine/ui/Shader.h"
#include "engine/ui/Texture2D.h"
#include "launcher/util/MonoSingleton.h"

namespace Orvane {

class ORVANE_API RippleEffect : public MonoSingleton<RippleEffect>, public Engine::IRenderImageHook {
 public:
  // One ring's source: where it was emitted and how long ago.
  class ORVANE_API Droplet {
   public:
    Engine::Vector2 position;  // = (0, 0); screen coordinates of the shader (x before the aspect)
    float time = 1000;         // seconds since emission; a new droplet counts as long finished

    // position = pos, time = 0.
    void Reset(Engine::Vector2 pos);
    // time += the frame's delta time.
    void Update();
    // (position.x × aspect, position.y, time, 0).
    Engine::Vector4 MakeShaderParameter(float aspect) const;
  };

  // The name the shader is looked up by when `shader` is none at start.
  static constexpr const char* ShaderName = "Hidden/Ripple Effect";
  // Texels of the sampled waveform.
  static constexpr int GradientWidth = 2048;

  Engine::Ref<Engine::Camera> c;                         // none; the camera whose aspect is sent; scene data
  float seaLevel = -1;                                   // sent as "_SeaLevel"
  Engine::AnimationCurve waveform = DefaultWaveform();   // a ring's profile, sampled once at start
  float refractionStrength = 0.5f;                       // sent in "_Params2"
  Engine::Color reflectionColor{0.5f, 0.5f, 0.5f, 1};    // sent as "_Reflection"
  float reflectionStrength = 0.7f;                       // sent in "_Params2"
  float waveSpeed = 1.25f;                               // its reciprocal is sent in "_Params1"
  Engine::Shader* shader = nullptr;                      // none: looked up by ShaderName at start
  std::array<Droplet, 3> droplets;                       // the slots, each new (time 1000)
  std::shared_ptr<Engine::Texture2D> gradTexture;        // none until start: the sampled waveform
  std::shared_ptr<Engine::Material> material;            // none until start: the pass's material
  int32_t dropCount = 0;                                 // droplets emitted so far; picks the slot

  // The 11 keys of a damped oscillation around 0.5, all tangents 0.
  static Engine::AnimationCurve DefaultWaveform();

  // Starts a ripple at (x, y) in the slot dropCount mod 3 (the oldest of the three in turn), and
  // counts it. The count never runs into a negative slot: past the largest int32 it goes on from
  // a small number with the same turn.
  void Emit(float x, float y);
  // Stores the sea level; the shader gets it with the next frame's update.
  void SetSeaLevel(float seaLevel_);
  // Sends every parameter to `material` (see the top); nothing before start or without `c`.
  void UpdateShaderParameters();

  // Draws the camera's image through `material` (a copy when its shader is missing).
  void OnRenderImage(const Engine::Texture2D& source, Engine::Texture2D& destination) override;
  // What the pass changes: nothing before start, without `c` or without a shader; else what the
  // shader's reach says for these parameters (the whole frame when it has none).
  std::optional<Engine::PixelRect> RenderImageReach(const Engine::Texture2D& source) override;
  // The pass over the rows of `reach` alone.
  void OnRenderImage(const Engine::Texture2D& source, Engine::Texture2D& destination, Engine::PixelRect reach) override;

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // Builds the gradient texture and the material, then sends the parameters.
  void Start() override;
  // Advances every droplet by the frame's time, then sends the parameters.
  void Update() override;

 private:
  // Whether `c` is set; logs "error  it is null" the first time it is not.
  bool HasCamera();
  // The shader of the pass: `shader`, else the one registered under ShaderName, which becomes
  // `shader` (logged once when there is none).
  Engine::Shader* FindShader();

  bool cameraMissingLogged_ = false;
  bool shaderMissingLogged_ = false;
};

}  // namespace Orvane
