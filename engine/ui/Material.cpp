/*
 * Reads a material's parameters back by name and condenses its state into one number for the
 * renderer. The setters in the header bump changeCount_ only when Same finds a difference, and
 * Fingerprint builds on that count.
 */
#include "engine/ui/Material.h"

#include <cstring>

#include "engine/ui/Shader.h"

namespace Engine {

// The object's name is taken from the shader here only; setting another shader later leaves it.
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

// Returns a reference, so a missing name needs the static null pointer to refer to.
const std::shared_ptr<Texture2D>& Material::GetTexture(const std::string& name) const {
  static const std::shared_ptr<Texture2D> none;
  auto it = textures_.find(name);
  return it == textures_.end() ? none : it->second;
}

// Bit for bit: a NaN set again is no change, and 0 and -0 are told apart.
bool Material::Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Material::Same(const Vector4& a, const Vector4& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.w, b.w);
}
bool Material::Same(const Color& a, const Color& b) { return Same(a.r, b.r) && Same(a.g, b.g) && Same(a.b, b.b) && Same(a.a, b.a); }

uint64_t Material::Fingerprint() const {
  uint64_t h = changeCount_ * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(static_cast<uint32_t>(GetInstanceID()));
  // A texture redrawn in place never passes through Set, so its own count is mixed in. Names need
  // no hashing: a new one already raises changeCount_.
  for (const auto& [name, texture] : textures_) {
    const uint64_t id = texture ? static_cast<uint32_t>(texture->GetInstanceID()) : 0;
    const uint64_t count = texture ? texture->changeCount() : 0;
    h = (h ^ id) * 0x100000001B3ull;
    h = (h ^ count) * 0x100000001B3ull;
  }
  return h;
}

// A parameter explicitly set to zero or a null texture still counts.
bool Material::HasProperty(const std::string& name) const {
  return floats_.count(name) || vectors_.count(name) || colors_.count(name) || textures_.count(name);
}

}  // namespace Engine
