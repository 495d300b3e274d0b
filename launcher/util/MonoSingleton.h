#pragma once
// MonoSingleton<T>: the base of every single-instance engine component (HttpTool, LoadHotDataDll,
// WebGLManager, RippleEffect). Instance() finds the one instance or makes it on demand under the
// root scene object "Boot"; every instance survives scene loads. An instance whose destruction
// is pending for the end of the frame (after DestroySelf, say) is not handed out: Instance()
// then finds or makes one that lasts.
//
//   class HttpTool : public MonoSingleton<HttpTool> { ... };
//   HttpTool::Instance()->HttpGet(url, ok, fail);
//
// A subclass that declares its own Awake replaces the base's creation step; it is still found
// through Instance().

#include "engine/core/Scene.h"
#include "engine/core/TypeName.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

template <class T>
class ORVANE_API MonoSingleton : public Engine::Script {
 public:
  // The registered instance: found in the loaded scenes, or created under "Boot". Main thread.
  static T* Instance();

  // Does nothing; calling it makes sure the instance exists.
  void Startup() {}
  // Dispose, forget the registration, destroy the scene object at the end of the frame.
  void DestroySelf();
  // Subclasses release what they hold.
  virtual void Dispose() {}

 protected:
  // Called at the end of every creation step; subclasses set themselves up here.
  virtual void Init() {}
  // The creation step: register when nothing is registered, survive scene loads, Init.
  void Awake() override;

 private:
  static inline Engine::Ref<T> mInstance;  // none at first; one per T
};

namespace MonoSingletonDetail {

// Whether an object outlives this frame: it exists, and neither it nor an object above it waits
// for the end-of-frame destruction.
inline bool Lasting(const Engine::GameObject& object) {
  for (const Engine::Transform* t = &object.transform(); t; t = t->parent()) {
    const Engine::GameObject& go = t->gameObject();
    if (go.destroyed() || go.destroyPending()) return false;
  }
  return true;
}

inline bool Lasting(const Engine::Component& component) {
  return !component.destroyed() && !component.destroyPending() && Lasting(component.gameObject());
}

// The first active T in the loaded scenes, in FindObjectOfType's order, that outlives the frame.
template <class T>
T* FindLasting() {
  for (Engine::GameObject* root : Engine::Scene::roots()) {
    for (T* t : root->GetComponentsInChildren<T>())
      if (Lasting(*t)) return t;
  }
  return nullptr;
}

}  // namespace MonoSingletonDetail

template <class T>
T* MonoSingleton<T>::Instance() {
  // An instance destroyed at the end of this frame (DestroySelf, Destroy) no longer counts: the
  // caller would be handed an object that is about to go.
  if (mInstance && MonoSingletonDetail::Lasting(*mInstance)) return mInstance.Get();
  if (T* found = MonoSingletonDetail::FindLasting<T>()) {
    mInstance = found;
    return found;
  }
  Engine::GameObject& object = Engine::GameObject::Create(Engine::SimpleTypeName<T>());
  T* made = object.AddComponent<T>();
  mInstance = made;
  Engine::GameObject* boot = Engine::GameObject::Find("Boot");
  if (!boot || !MonoSingletonDetail::Lasting(*boot)) {
    boot = &Engine::GameObject::Create("Boot");
    Engine::DontDestroyOnLoad(*boot);
  }
  object.transform().SetParent(&boot->transform(), true);
  return mInstance.Get();
}

template <class T>
void MonoSingleton<T>::Awake() {
  if (!mInstance) mInstance = static_cast<T*>(this);
  Engine::DontDestroyOnLoad(gameObject());
  Init();
}

template <class T>
void MonoSingleton<T>::DestroySelf() {
  Dispose();
  mInstance = nullptr;
  Engine::Destroy(gameObject());
}
