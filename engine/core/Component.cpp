/*
 * Resolves a component's transform and type name and reports enabled changes to the scene.
 */
#include "engine/core/Component.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "engine/core/Scene.h"

namespace Engine {

Component::Component() = default;
Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }

const std::string& Component::TypeName() const {
  static std::unordered_map<std::type_index, std::string> names;
  auto [it, inserted] = names.try_emplace(std::type_index(typeid(*this)));
  // Runs once per dynamic type; later calls return the cached string, whose reference stays valid
  // as the map grows.
  if (inserted) it->second = SimpleName(DemangledName(typeid(*this)));
  return it->second;
}

void Behaviour::enabled(bool value) {
  if (enabled_ == value) return;
  // Stored before the scene is told, so isActiveAndEnabled already gives the new answer there.
  enabled_ = value;
  Scene::BehaviourEnabledChanged(*this);
}

bool Behaviour::isActiveAndEnabled() const { return enabled_ && gameObject().activeInHierarchy(); }

}  // namespace Engine
