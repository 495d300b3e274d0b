#pragma once
// Material: a shader with the parameters it reads — floats, 4-vectors, colours and textures,
// each by name. A material without a shader draws as a plain copy.

#include <map>
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

class Shader;

class ORVANE_API Material : public Object {
 public:
  explicit Material(Shader* shader = nullptr);

  // Made at run time and not to be written with the scene.
  bool dontSave = false;

  Shader* shader() const { return shader_; }
  void shader(Shader* value) {
    if (value != shader_) ++changeCount_;
    shader_ = value;
  }

  // Unset parameters read as zero (a null texture). Setting a parameter to the value it has is no
  // change (see changeCount).
  void SetFloat(const std::string& name, float value) { Set(floats_, name, value); }
  float GetFloat(const std::string& name) const;
  void SetVector(const std::string& name, Vector4 value) { Set(vectors_, name, value); }
  void SetVector(const std::string& name, float x, float y, float z, float w) { Set(vectors_, name, Vector4{x, y, z, w}); }
  Vector4 GetVector(const std::string& name) const;
  void SetColor(const std::string& name, Color value) { Set(colors_, name, value); }
  Color GetColor(const std::string& name) const;
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> value) { Set(textures_, name, std::move(value)); }
  const std::shared_ptr<Texture2D>& GetTexture(const std::string& name) const;
  bool HasProperty(const std::string& name) const;

  // Changes whenever the shader or a parameter is set to something else; never goes back.
  uint64_t changeCount() const { return changeCount_; }
  // Stands for everything the material gives its shader: changeCount and each texture
  // parameter's identity and changeCount. While it and the shader's own changeCount stay, a picture
  // drawn with the material stays the same (the renderer keeps it).
  uint64_t Fingerprint() const;

 private:
  template <class Map, class Value>
  void Set(Map& map, const std::string& name, Value value) {
    auto it = map.find(name);
    if (it == map.end()) {
      map.emplace(name, std::move(value));
      ++changeCount_;
    } else if (!Same(it->second, value)) {
      it->second = std::move(value);
      ++changeCount_;
    }
  }
  static bool Same(float a, float b);
  static bool Same(const Vector4& a, const Vector4& b);
  static bool Same(const Color& a, const Color& b);
  static bool Same(const std::shared_ptr<Texture2D>& a, const std::shared_ptr<Texture2D>& b) { return a == b; }

  Shader* shader_;
  uint64_t changeCount_ = 0;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
};

}  // namespace Engine
