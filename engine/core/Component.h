#pragma once
// Component: a piece attached to a scene object. Behaviour: a component with an enabled flag and
// the lifecycle hooks the engine calls:
//
//   Awake      once, when the component is created on an active object (or when its object
//              first becomes active)
//   OnEnable   after Awake, and whenever it becomes enabled and active again
//   Start      once, in the first frame's start steps after creation, before its first Update
//   Update     every frame;  FixedUpdate every physics step;  OnGUI when the GUI is drawn
//   (post-processing after a camera renders: IRenderImageHook, engine/ui/Camera.h)
//   OnDisable  when disabled, deactivated or destroyed;  OnDestroy when destroyed
//
// A component overrides only what it uses. Hooks that throw are logged and the frame goes on.

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/core/Object.h"
#include "engine/platform/Export.h"

namespace Engine {

class GameObject;
class Transform;
class FieldVisitor;
class Behaviour;

class ORVANE_API Component : public Object {
 public:
  Component();
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;

  template <class T>
  T* GetComponent() const;

  // The registry name of this component's type (its simple class name).
  const std::string& TypeName() const;

  // Lists the component's saved fields, once, for cloning, templates and saving.
  virtual void Fields(FieldVisitor&) {}

 private:
  friend class GameObject;
  friend class Scene;
  friend class Behaviour;
  GameObject* gameObject_ = nullptr;
  Behaviour* behaviour_ = nullptr;  // this component when it is a Behaviour: the scene's passes need no cast
};

class ORVANE_API Behaviour : public Component {
 public:
  Behaviour() { behaviour_ = this; }

  bool enabled() const { return enabled_; }
  void enabled(bool value);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  // The per-frame hooks a type declares, so that the frame's passes walk only the behaviours
  // that have something to run. Read from T's declarations: a hook counts as left alone only when
  // the one T inherits is Behaviour's own; where that cannot be seen (a private or overloaded
  // declaration) it counts as declared, and is called.
  enum Hook : uint8_t { UpdateHook = 1, FixedUpdateHook = 2, OnGUIHook = 4, AllHooks = 7 };
  template <class T>
  static constexpr uint8_t HooksOf();
  // Stamps a component made as a T with T's hooks (AddComponent<T> and the registry do this;
  // a behaviour made otherwise keeps AllHooks).
  template <class T>
  static T* WithHooks(T* made);

 protected:
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Engine-internal: the object stops being active (deactivated or destroyed). Script stops
  // its routines here.
  virtual void OnDeactivateInternal() {}
  // Engine-internal: the component is being destroyed, after OnDestroy. Script releases its
  // routines and delayed calls here, so nothing it owns outlives it.
  virtual void OnExitInternal() {}

 private:
  friend class Scene;
  friend class Lifecycle;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not since
  bool running_ = false;       // started, enabled, active in the hierarchy and not destroyed
  uint8_t hooks_ = AllHooks;   // Hook bits of this behaviour's type
  int32_t listIndex_ = -1;     // place in the scene's behaviour list
  int32_t hookIndex_[3] = {-1, -1, -1};  // places in the scene's Update, FixedUpdate, OnGUI lists
};

template <class T>
constexpr uint8_t Behaviour::HooksOf() {
  uint8_t hooks = 0;
  if constexpr (!requires { &T::Update; })
    hooks |= UpdateHook;
  else if constexpr (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>)
    hooks |= UpdateHook;
  if constexpr (!requires { &T::FixedUpdate; })
    hooks |= FixedUpdateHook;
  else if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Behaviour::*)()>)
    hooks |= FixedUpdateHook;
  if constexpr (!requires { &T::OnGUI; })
    hooks |= OnGUIHook;
  else if constexpr (!std::is_same_v<decltype(&T::OnGUI), void (Behaviour::*)()>)
    hooks |= OnGUIHook;
  return hooks;
}

template <class T>
T* Behaviour::WithHooks(T* made) {
  if constexpr (std::is_base_of_v<Behaviour, T>) static_cast<Behaviour*>(made)->hooks_ = HooksOf<T>();
  return made;
}

}  // namespace Engine

#include "engine/core/GameObject.h"

template <class T>
T* Engine::Component::GetComponent() const {
  return gameObject_->template GetComponent<T>();
}
