#pragma once
// Shader: a C++ function run once per destination pixel of a full-screen pass (Graphics::Blit)
// or of an Image drawn with a material. Shaders are registered by name for the life of the
// process and looked up with Find:
//
//   Shader::Register("Hidden/Invert", [](const ShaderContext& c) {
//     Color s = c.Sample(c.uv);
//     return Color{1 - s.r, 1 - s.g, 1 - s.b, s.a};
//   });
//   Material material(Shader::Find("Hidden/Invert"));
//
// Passes run the function for several rows at once on the thread pool: it must only read its
// context (and what it captured, unchanged while the pass runs).
//
// A shader that reads many parameters is registered prepared: its preparer runs once for each
// band of a pass, reads the material there, and returns the function for the band's pixels, so
// that no pixel looks a parameter up by name:
//
//   Shader::RegisterPrepared("Hidden/Tint", [](const ShaderContext& pass) -> Shader::Function {
//     const Color tint = pass.GetColor("_Tint");
//     return [tint](const ShaderContext& c) { Color s = c.Sample(c.uv); return Color{s.r * tint.r, ...}; };
//   });
//
// A prepared shader may also give a row form, which full-screen passes (Graphics::Blit) use in
// place of the per-pixel function: it writes a whole destination row of RGBA bytes at a time,
// which spares a pass of millions of pixels a call and two colour conversions per pixel. The
// two forms must draw the same picture; images drawn with the material use the per-pixel one.
//
// A shader that changes only part of a full-screen pass may also say which part: its reach, the
// destination pixels outside of which the pass leaves the source as it is (for a same-sized
// source). An empty reach says the pass changes nothing, and a camera's effect is then skipped;
// the renderer runs the pass over the reach alone.
//
// What a shader draws must follow from its context alone: the renderer keeps an image drawn with
// a material while the material's Fingerprint, the shader's changeCount and the sprite stay the
// same. A shader whose picture follows something else is registered again when that changes.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "engine/ui/PixelRect.h"

namespace Engine {

class Texture2D;
class Material;

// What a shader sees for one pixel.
struct ORVANE_API ShaderContext {
  // The pixel centre in the pass, 0..1 each way: (0, 0) is the bottom-left corner, y grows up.
  Vector2 uv;
  // The picture the pass reads: the frame, the Blit source, or an Image's sprite texture.
  const Texture2D* source = nullptr;
  // The material's parameters; nullptr for a pass without a material.
  const Material* material = nullptr;

  // The source at uv (same convention as `uv`), per the texture's wrap and filter modes (a frame
  // or a new texture: clamped, nearest texel). A source without pixels reads transparent black.
  Color Sample(Vector2 at) const;
  // Another texture the same way (a texture parameter of the material); nullptr reads transparent
  // black.
  static Color Sample(const Texture2D* texture, Vector2 at);

  // The material's parameters (zero when unset or without a material).
  float GetFloat(const std::string& name) const;
  Vector4 GetVector(const std::string& name) const;
  Color GetColor(const std::string& name) const;
  const Texture2D* GetTexture(const std::string& name) const;
};

class ORVANE_API Shader : public Object {
 public:
  using Function = std::function<Color(const ShaderContext&)>;
  // Given a pass's context (source and material; uv unset), the function for its pixels. An
  // empty function copies the source.
  using Preparer = std::function<Function(const ShaderContext& pass)>;
  // Writes destination row y (from the top) of a pass: width × 4 RGBA bytes.
  using RowFunction = std::function<void(int y, std::span<uint8_t> row)>;
  // Given a pass's context and its destination's size, the row form for one band. An empty
  // function copies the source.
  using RowPreparer = std::function<RowFunction(const ShaderContext& pass, int width, int height)>;
  // Given a pass's context and its destination's size, the pixels the pass may change (see the
  // top of this header), or nullopt when it cannot tell.
  using ReachFunction = std::function<std::optional<PixelRect>(const ShaderContext& pass, int width, int height)>;

  // Registers `function` under `name`. Registering a name again replaces its function; the
  // Shader object stays the same, so materials made from it follow. Main thread, between
  // passes (passes run only inside Blit and Render, which wait for their bands).
  static Shader& Register(const std::string& name, Function function);
  // The same with a preparer and, optionally, a row form (see the top of this header); replaces
  // a plain function too.
  static Shader& RegisterPrepared(const std::string& name, Preparer preparer, RowPreparer rows = {},
                                  ReachFunction reach = {});
  // The shader registered under `name`, or nullptr when there is none.
  static Shader* Find(const std::string& name);

  // The function for the pixels of one band of a pass: the preparer's result, or the registered
  // function. Any thread, as Run.
  Function Prepare(const ShaderContext& pass) const;
  // Whether the shader has a row form, and that form for one band of a pass.
  bool hasRows() const { return static_cast<bool>(rowPreparer_); }
  RowFunction PrepareRows(const ShaderContext& pass, int width, int height) const;
  // The reach of a pass over a width × height destination; nullopt (the whole destination, as far
  // as anyone can tell) without a reach function.
  std::optional<PixelRect> Reach(const ShaderContext& pass, int width, int height) const;
  // Changes each time the name is registered again; never goes back.
  uint64_t changeCount() const { return changeCount_; }
  // Runs the function for one pixel (a prepared shader is prepared for this pixel alone).
  Color Run(const ShaderContext& context) const;

  explicit Shader(std::string name, Function function);

 private:
  static Shader& Entry(const std::string& name);

  Function function_;
  Preparer preparer_;
  RowPreparer rowPreparer_;
  ReachFunction reach_;
  uint64_t changeCount_ = 0;
};

}  // namespace Engine
