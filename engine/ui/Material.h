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
  void shader(Shader* value) { shader_ = value; }

  // Unset parameters read as zero (a null texture).
  void SetFloat(const std::string& name, float value) { floats_[name] = value; }
  float GetFloat(const std::string& name) const;
  void SetVector(const std::string& name, Vector4 value) { vectors_[name] = value; }
  void SetVector(const std::string& name, float x, float y, float z, float w) { vectors_[name] = {x, y, z, w}; }
  Vector4 GetVector(const std::string& name) const;
  void SetColor(const std::string& name, Color value) { colors_[name] = value; }
  Color GetColor(const std::string& name) const;
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> value) { textures_[name] = std::move(value); }
  const std::shared_ptr<Texture2D>& GetTexture(const std::string& name) const;
  bool HasProperty(const std::string& name) const;

 private:
  Shader* shader_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
};

}  // namespace Engine
