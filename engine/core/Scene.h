#pragma once
// Scene: owns every scene object, keeps the roots in hierarchy order, runs destruction and scene
// loads, and keeps the behaviour lists the frame loop walks.
//
// Lists are never changed in a way that disturbs a pass: a pass walks the entries present when it
// began; components added during it run from the next frame; removed ones leave an empty slot that
// passes skip and the end of the frame compacts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/platform/Export.h"

namespace Engine {

class Behaviour;

class ORVANE_API Scene {
 public:
  // Root objects in hierarchy order (surviving objects included).
  static const std::vector<GameObject*>& roots();
  // Changes whenever a root is added, removed or moved in that order.
  static uint64_t rootsVersion();
  // The instance ids of the roots whose Transform::changes() went from none to some since the last
  // call, in no particular order; may name objects that are gone or no longer roots. When more
  // were noted than are worth keeping, `all` is set instead: take every root as changed.
  static void TakeChangedRoots(std::vector<int32_t>& ids, bool& all);
  static size_t objectCount();

  // First active component of type T on an active object, walking the hierarchy depth first.
  template <class T>
  static T* FindObjectOfType();

  // Destroys at the end of the frame (a component, or an object with its subtree).
  static void Destroy(Object& object);
  // Destroys now: OnDisable, then OnDestroy, for the subtree; then the memory is released.
  static void DestroyImmediate(Object& object);
  // Marks an object to survive scene loads (with the whole tree under its root).
  static void DontDestroyOnLoad(GameObject& object);

  // Scene loading: every root tree without a surviving object is destroyed at once, then the
  // scene's builder runs. Builders are registered by name (the player registers the first scene).
  static void Register(std::string name, std::function<void()> builder);
  static bool Load(std::string_view name);
  static void Load(const std::function<void()>& builder);
  static const std::string& activeSceneName();

  // ---- used by the frame loop
  // Behaviours in creation order; entries may be nullptr (destroyed this frame).
  static std::vector<Behaviour*>& behaviours();
  // Runs the start steps of behaviours that have not started and can start.
  static void RunStartSteps();
  static void CallUpdate();
  static void CallFixedUpdate();
  // `around`, when given, runs before and after each OnGUI call (the GUI resets its layout there).
  static void CallOnGUI(const std::function<void()>& around = {});
  // Destroys what Destroy queued, then compacts the lists.
  static void EndOfFrame();
  // Destroys everything, surviving objects included (tests and shutdown).
  static void Clear();

 private:
  friend class GameObject;
  friend class Behaviour;
  friend class Transform;
  static GameObject& CreateObject(std::string name, bool rect);
  static void OnComponentAdded(Component& component);
  static void RegisterBehaviour(Behaviour& behaviour);
  // Takes a destroyed behaviour out of the lists (its slots stay empty until the frame ends).
  static void UnlistBehaviour(Behaviour& behaviour);
  static void UpdateActive(GameObject& object);
  static void BehaviourEnabledChanged(Behaviour& behaviour);
  static void AddRoot(GameObject& object);
  static void NoteChangedRoot(GameObject& root);
  static void RemoveRoot(GameObject& object);
  static int RootIndex(const GameObject& object);
  // The roots without empty slots, each knowing its place.
  static std::vector<GameObject*>& CompactRoots();
  static void MoveRoot(GameObject& object, int index);
  static void DestroyObjectNow(GameObject& object);
  static void DestroyComponentNow(Component& component);
  static bool Survives(const GameObject& object);
  static void CollectActive(GameObject& object, std::vector<GameObject*>& out);
  static std::vector<GameObject*> ActiveObjectsInOrder();
  friend GameObject& Instantiate(const GameObject& original, Transform* parent);
  static GameObject& InstantiateTree(const GameObject& original, Transform* parent);
};

// Free forms, as scene code writes them.
inline void Destroy(Object& object) { Scene::Destroy(object); }
inline void DestroyImmediate(Object& object) { Scene::DestroyImmediate(object); }
inline void DontDestroyOnLoad(GameObject& object) { Scene::DontDestroyOnLoad(object); }
template <class T>
T* FindObjectOfType() {
  return Scene::FindObjectOfType<T>();
}

template <class T>
T* Scene::FindObjectOfType() {
  for (GameObject* object : ActiveObjectsInOrder()) {
    if (T* t = object->GetComponent<T>()) return t;
  }
  return nullptr;
}

}  // namespace Engine
