/*
 * Keeps one process-wide table of shaders by name and decides which stored callable serves a pass.
 * Registering fills either the plain function or the prepared set and empties the other, so
 * Prepare and Run need only test the preparer first. The table and the callables are read and
 * written without a lock.
 */
#include "engine/ui/Shader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/ui/Material.h"
#include "engine/ui/Texture2D.h"

namespace Engine {
namespace {
// Built at the first call, so registering during static initialisation finds it ready. No entry is
// erased here, which keeps the pointers from Find and Register valid.
std::map<std::string, std::unique_ptr<Shader>, std::less<>>& Registry() {
  static std::map<std::string, std::unique_ptr<Shader>, std::less<>> shaders;
  return shaders;
}
}  // namespace

Color ShaderContext::Sample(const Texture2D* texture, Vector2 at) {
  return texture ? texture->Sample(at) : Color::clear();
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
  Shader& shader = Entry(name);
  shader.function_ = std::move(function);
  // Prepare and Run test the preparer first, so one left from an earlier registration would hide
  // the new function.
  shader.preparer_ = nullptr;
  shader.rowPreparer_ = nullptr;
  shader.reach_ = nullptr;
  // A first registration counts too: 0 becomes 1, and the next makes 2, which alters the signature
  // of images drawn with the shader.
  ++shader.changeCount_;
  return shader;
}

Shader& Shader::RegisterPrepared(const std::string& name, Preparer preparer, RowPreparer rows, ReachFunction reach) {
  Shader& shader = Entry(name);
  shader.function_ = nullptr;
  shader.preparer_ = std::move(preparer);
  shader.rowPreparer_ = std::move(rows);
  shader.reach_ = std::move(reach);
  ++shader.changeCount_;
  return shader;
}

Shader& Shader::Entry(const std::string& name) {
  auto& shaders = Registry();
  auto it = shaders.find(name);
  if (it != shaders.end()) return *it->second;
  auto shader = std::make_unique<Shader>(name, nullptr);
  Shader& result = *shader;
  shaders.emplace(name, std::move(shader));
  return result;
}

Shader::Function Shader::Prepare(const ShaderContext& pass) const {
  // An empty result goes back as it is, with no fallback to function_.
  if (preparer_) return preparer_(pass);
  return function_;
}

Shader* Shader::Find(const std::string& name) {
  auto& shaders = Registry();
  auto it = shaders.find(name);
  return it == shaders.end() ? nullptr : it->second.get();
}

Shader::RowFunction Shader::PrepareRows(const ShaderContext& pass, int width, int height) const {
  // Empty has two causes, no row form or a preparer that asks for a copy; hasRows tells them
  // apart.
  return rowPreparer_ ? rowPreparer_(pass, width, height) : RowFunction{};
}

std::optional<PixelRect> Shader::Reach(const ShaderContext& pass, int width, int height) const {
  if (!reach_) return std::nullopt;
  return reach_(pass, width, height);
}

Color Shader::Run(const ShaderContext& context) const {
  if (preparer_) {
    Function function = preparer_(context);
    return function ? function(context) : context.Sample(context.uv);
  }
  return function_ ? function_(context) : context.Sample(context.uv);
}

}  // namespace Engine
