/*
 * Looks up shader properties by name in one map per type, so a name may hold a float and a color
 * at once. An unset name gives zero, clear or a null texture, and HasProperty tells that from a
 * stored value.
 */
#include "engine/ui/Material.h"

#include "engine/ui/Shader.h"

namespace Engine {

Material::Material(Shader* shader) : Object(shader ? shader->name() : std::string{}), shader_(shader) {}

float Material::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

Vector4 Material::GetVector(const std::string& name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector4{} : it->second;
}

Color Material::GetColor(const std::string& name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? Color::clear() : it->second;
}

const std::shared_ptr<Texture2D>& Material::GetTexture(const std::string& name) const {
  // Static because the result is returned by reference and must outlive the call.
  static const std::shared_ptr<Texture2D> none;
  auto it = textures_.find(name);
  return it == textures_.end() ? none : it->second;
}

bool Material::HasProperty(const std::string& name) const {
  return floats_.count(name) || vectors_.count(name) || colors_.count(name) || textures_.count(name);
}

}  // namespace Engine
