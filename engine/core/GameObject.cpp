/*
 * Changes a scene object's own state first, then tells Scene, which owns the objects and carries
 * the change further. Child access and path lookup go through the Transform, so the hierarchy
 * itself is not held here.
 */
#include "engine/core/GameObject.h"

#include "engine/core/Scene.h"
#include "engine/platform/Log.h"

namespace Engine {

GameObject::GameObject(std::string name) : Object(std::move(name)) {}
GameObject::~GameObject() = default;

GameObject& GameObject::Create(std::string name, Kind kind) {
  return Scene::CreateObject(std::move(name), kind == Kind::UI);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
  if (!component) return nullptr;
  // A rejected component is destroyed on return, since this function still owns it.
  if (dynamic_cast<Transform*>(component.get())) {
    Log::Error("AddComponent: " + name() + " already has its Transform");
    return nullptr;
  }
  Component* raw = component.get();
  // Owner and name are set before Scene is told, so code run from OnComponentAdded can already use
  // them.
  raw->gameObject_ = this;
  raw->name(name());
  components_.push_back(std::move(component));
  transform_->NoteRestructured();
  Scene::OnComponentAdded(*raw);
  return raw;
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  activeSelf_ = value;
  Scene::UpdateActive(*this);
}

int GameObject::ChildCountInternal() const { return transform_->childCount(); }
GameObject& GameObject::ChildInternal(int index) const { return transform_->GetChild(index)->gameObject(); }

GameObject* GameObject::Find(std::string_view name) {
  if (name.empty()) return nullptr;
  if (name.find('/') != std::string_view::npos) {
    // A path: the first part names an active root (a leading "/" also means from the root).
    if (name.front() == '/') name.remove_prefix(1);
    // "/a/b" has become "a/b" here, giving first "a" and rest "b"; "/a" leaves rest empty and
    // yields the root itself.
    size_t slash = name.find('/');
    std::string_view first = name.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    for (GameObject* root : Scene::roots()) {
      if (!root->activeInHierarchy() || root->name() != first) continue;
      if (rest.empty()) return root;
      Transform* t = root->transform().Find(rest);
      // A miss goes on to the next root, because several roots may share a name.
      if (t && t->gameObject().activeInHierarchy()) return &t->gameObject();
    }
    return nullptr;
  }
  for (GameObject* object : Scene::ActiveObjectsInOrder())
    if (object->name() == name) return object;
  return nullptr;
}

}  // namespace Engine
