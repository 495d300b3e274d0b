#include "engine/ui/Shader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/ui/Material.h"
#include "engine/ui/Texture2D.h"

namespace Engine {
namespace {
std::map<std::string, std::unique_ptr<Shader>, std::less<>>& Registry() {
  static std::map<std::string, std::unique_ptr<Shader>, std::less<>> shaders;
  return shaders;
}
}  // namespace

Color ShaderContext::Sample(const Texture2D* texture, Vector2 at) {
  if (!texture || texture->width() <= 0 || texture->height() <= 0) return Color::clear();
  const int w = texture->width(), h = texture->height();
  // NaN lands on the first texel rather than outside the texture.
  const float fx = std::isnan(at.x) ? 0.0f : std::clamp(at.x * static_cast<float>(w), 0.0f, static_cast<float>(w - 1));
  const float fy = std::isnan(at.y) ? 0.0f : std::clamp((1.0f - at.y) * static_cast<float>(h), 0.0f, static_cast<float>(h - 1));
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const uint8_t* p = &texture->pixels()[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

Color ShaderContext::Sample(Vector2 at) const { return Sample(source, at); }

float ShaderContext::GetFloat(const std::string& name) const { return material ? material->GetFloat(name) : 0.0f; }
Vector4 ShaderContext::GetVector(const std::string& name) const { return material ? material->GetVector(name) : Vector4{}; }
Color ShaderContext::GetColor(const std::string& name) const { return material ? material->GetColor(name) : Color::clear(); }
const Texture2D* ShaderContext::GetTexture(const std::string& name) const {
  return material ? material->GetTexture(name).get() : nullptr;
}

Shader::Shader(std::string name, Function function) : Object(std::move(name)), function_(std::move(function)) {}

Shader& Shader::Register(const std::string& name, Function function) {
  auto& shaders = Registry();
  auto it = shaders.find(name);
  if (it != shaders.end()) {
    it->second->function_ = std::move(function);
    return *it->second;
  }
  auto shader = std::make_unique<Shader>(name, std::move(function));
  Shader& result = *shader;
  shaders.emplace(name, std::move(shader));
  return result;
}

Shader* Shader::Find(const std::string& name) {
  auto& shaders = Registry();
  auto it = shaders.find(name);
  return it == shaders.end() ? nullptr : it->second.get();
}

Color Shader::Run(const ShaderContext& context) const {
  return function_ ? function_(context) : context.Sample(context.uv);
}

}  // namespace Engine
