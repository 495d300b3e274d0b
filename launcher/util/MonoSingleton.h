#pragma once
// MonoSingleton<T>: the base of every single-instance engine component (HttpTool, LoadHotDataDll,
// WebGLManager, RippleEffect). Instance() finds the one instance or makes it on demand under the
// root scene object "Boot"; every instance survives scene loads.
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

template <class T>
T* MonoSingleton<T>::Instance() {
  if (mInstance && !mInstance->gameObject().destroyed()) return mInstance.Get();
  if (T* found = Engine::FindObjectOfType<T>()) {
    mInstance = found;
    return found;
  }
  Engine::GameObject& object = Engine::GameObject::Create(Engine::SimpleTypeName<T>());
  T* made = object.AddComponent<T>();
  mInstance = made;
  Engine::GameObject* boot = Engine::GameObject::Find("Boot");
  if (!boot) {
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
