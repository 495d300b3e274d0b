#pragma once
// GameObject: a scene object. It has one Transform (a RectTransform for UI objects) and any
// number of components, and is owned by the scene. Code keeps Ref<GameObject> across frames.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/platform/Export.h"

namespace Engine {

class Component;
class Transform;

class ORVANE_API GameObject final : public Object {
 public:
  enum class Kind { Plain, UI };  // UI objects carry a RectTransform

  // Creates a root object in the scene. The scene owns it.
  static GameObject& Create(std::string name = "GameObject", Kind kind = Kind::Plain);
  ~GameObject() override;

  Transform& transform() const { return *transform_; }

  template <class T>
  T* AddComponent();
  // Attaches a component made elsewhere (the registry's factories); runs its creation steps.
  Component* AddComponent(std::unique_ptr<Component> component);

  // First component of type T, or nullptr.
  template <class T>
  T* GetComponent() const;
  // This object's, then its active descendants' (depth first), first component of type T.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponents() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Runs Awake/OnEnable or OnDisable down the tree for every object whose state changes, parents
  // first; every changed object has its new activeInHierarchy before the first hook runs.
  void SetActive(bool value);

  // The first active object with this name (a path "a/b" walks from a root), or nullptr.
  static GameObject* Find(std::string_view name);

  // True while DestroyImmediate is tearing the object down.
  bool dying() const { return dying_; }

 private:
  friend class Scene;
  friend class Transform;
  explicit GameObject(std::string name);

  // Child access for the templates below, which must not need Transform's definition.
  int ChildCountInternal() const;
  GameObject& ChildInternal(int index) const;

  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool dontDestroyOnLoad_ = false;
  bool dying_ = false;
  int32_t rootIndex_ = -1;  // place in the scene's root list, -1 when not a root
};

}  // namespace Engine

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

template <class T>
T* Engine::GameObject::AddComponent() {
  static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
  return static_cast<T*>(AddComponent(std::unique_ptr<Component>(Behaviour::WithHooks(new T()))));
}

template <class T>
T* Engine::GameObject::GetComponent() const {
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Engine::GameObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  return out;
}

template <class T>
T* Engine::GameObject::GetComponentInChildren(bool includeInactive) const {
  if (activeInHierarchy_ || includeInactive) {
    if (T* t = GetComponent<T>()) return t;
  }
  for (int i = 0; i < ChildCountInternal(); ++i) {
    GameObject& child = ChildInternal(i);
    if (!includeInactive && !child.activeInHierarchy_) continue;
    if (T* t = child.GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Engine::GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!activeInHierarchy_ && !includeInactive) return out;
  for (T* t : GetComponents<T>()) out.push_back(t);
  for (int i = 0; i < ChildCountInternal(); ++i) {
    for (T* t : ChildInternal(i).GetComponentsInChildren<T>(includeInactive))
      out.push_back(t);
  }
  return out;
}
