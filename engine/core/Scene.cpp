#include "engine/core/Scene.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/platform/Log.h"

namespace Engine {

// Calls into behaviours' protected hooks, logging what they throw.
class Lifecycle {
 public:
  template <class F>
  static void Guard(Behaviour& b, const char* hook, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      Log::Exception(e, std::string(hook) + " of " + b.TypeName() + " on " + b.gameObject().name());
    }
  }
  static void Awake(Behaviour& b) {
    b.awoken_ = true;
    Guard(b, "Awake", [&] { b.Awake(); });
  }
  static void Enable(Behaviour& b) {
    b.enableCalled_ = true;
    Guard(b, "OnEnable", [&] { b.OnEnable(); });
  }
  static void Disable(Behaviour& b) {
    b.enableCalled_ = false;
    Guard(b, "OnDisable", [&] { b.OnDisable(); });
  }
  static void Deactivate(Behaviour& b) { Guard(b, "deactivate", [&] { b.OnDeactivateInternal(); }); }
  static void Destroy(Behaviour& b) {
    if (b.awoken_) Guard(b, "OnDestroy", [&] { b.OnDestroy(); });
    Guard(b, "exit", [&] { b.OnExitInternal(); });
  }
  static void Start(Behaviour& b) {
    b.started_ = true;
    Refresh(b);
    Guard(b, "Start", [&] { b.Start(); });
  }
  static void Update(Behaviour& b) { Guard(b, "Update", [&] { b.Update(); }); }
  static void FixedUpdate(Behaviour& b) { Guard(b, "FixedUpdate", [&] { b.FixedUpdate(); }); }
  static void OnGUI(Behaviour& b) { Guard(b, "OnGUI", [&] { b.OnGUI(); }); }
  // Keeps the behaviour's running flag, which the per-frame passes read, in step with the
  // states it is made of; called wherever one of them changes.
  static void Refresh(Behaviour& b) {
    b.running_ = b.started_ && b.enabled_ && b.gameObject().activeInHierarchy() && !b.destroyed();
  }
  static bool IsRunning(const Behaviour& b) { return b.running_; }
  static bool CanStart(const Behaviour& b) {
    return !b.started_ && b.awoken_ && b.enabled_ && b.gameObject().activeInHierarchy();
  }
};

namespace {

struct SceneState {
  // Scene objects are owned through the hierarchy: every one is a root or a child, and is freed
  // when its tree is destroyed (a hash table of owners would cost a node per object).
  size_t objectCount = 0;
  // Scratch lists of the outermost DestroyObjectNow, kept so that destroying many trees in one
  // frame allocates nothing per tree; a nested call (a hook destroying another tree) uses its own.
  std::vector<GameObject*> scratchTree;
  std::vector<Behaviour*> scratchBehaviours;
  bool scratchInUse = false;
  // A removed root leaves an empty slot (so removing many in one frame stays linear); the list is
  // compacted before anyone reads it.
  std::vector<GameObject*> roots;
  bool rootsHaveHoles = false;
  uint64_t rootsVersion = 0;
  // Roots noted as changed (Transform::Flag), by instance id; `allRootsChanged` once too many.
  std::vector<int32_t> changedRoots;
  bool allRootsChanged = false;
  std::vector<Behaviour*> behaviours;
  bool behavioursHaveHoles = false;
  // The behaviours whose type declares Update, FixedUpdate, OnGUI (Behaviour::Hook order), in
  // creation order, with empty slots like the list above.
  std::vector<Behaviour*> hookLists[3];
  std::vector<Ref<Behaviour>> pendingStart;
  std::vector<Ref<Object>> destroyQueue;
  std::map<std::string, std::function<void()>, std::less<>> builders;
  std::string activeScene;
};

SceneState& S() {
  static SceneState state;
  return state;
}

}  // namespace

std::vector<GameObject*>& Scene::CompactRoots() {
  auto& state = S();
  if (state.rootsHaveHoles) {
    std::erase(state.roots, nullptr);
    for (size_t i = 0; i < state.roots.size(); ++i) state.roots[i]->rootIndex_ = static_cast<int32_t>(i);
    state.rootsHaveHoles = false;
  }
  return state.roots;
}

const std::vector<GameObject*>& Scene::roots() { return CompactRoots(); }
uint64_t Scene::rootsVersion() { return S().rootsVersion; }

constexpr size_t MaxChangedRoots = 4096;

void Scene::NoteChangedRoot(GameObject& root) {
  auto& state = S();
  if (state.allRootsChanged) return;
  // Ids of roots destroyed before anyone took them would pile up in a scene nobody reads, and a
  // reader of thousands may as well look at every root: past a bound the list gives way to "all
  // changed".
  if (state.changedRoots.size() >= MaxChangedRoots) {
    state.changedRoots.clear();
    state.allRootsChanged = true;
    return;
  }
  state.changedRoots.push_back(root.GetInstanceID());
}

void Scene::TakeChangedRoots(std::vector<int32_t>& ids, bool& all) {
  auto& state = S();
  ids.swap(state.changedRoots);
  state.changedRoots.clear();
  all = state.allRootsChanged;
  state.allRootsChanged = false;
}
size_t Scene::objectCount() { return S().objectCount; }
std::vector<Behaviour*>& Scene::behaviours() { return S().behaviours; }

GameObject& Scene::CreateObject(std::string name, bool rect) {
  auto object = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
  GameObject& ref = *object;
  ref.components_.reserve(2);  // the transform and, most often, one more
  std::unique_ptr<Transform> transform =
      rect ? std::unique_ptr<Transform>(new RectTransform()) : std::make_unique<Transform>();
  transform->gameObject_ = &ref;
  transform->name(ref.name());
  ref.transform_ = transform.get();
  ref.components_.push_back(std::move(transform));
  AddRoot(ref);
  object.release();  // the scene owns it now
  ++S().objectCount;
  return ref;
}

void Scene::AddRoot(GameObject& object) {
  if (object.rootIndex_ >= 0) return;
  object.rootIndex_ = static_cast<int32_t>(S().roots.size());
  S().roots.push_back(&object);
  ++S().rootsVersion;
}

void Scene::RemoveRoot(GameObject& object) {
  if (object.rootIndex_ < 0) return;
  auto& roots = S().roots;
  const auto index = static_cast<size_t>(object.rootIndex_);
  object.rootIndex_ = -1;
  ++S().rootsVersion;
  if (index + 1 == roots.size()) {
    roots.pop_back();
  } else {
    roots[index] = nullptr;
    S().rootsHaveHoles = true;
  }
}

int Scene::RootIndex(const GameObject& object) {
  CompactRoots();
  return object.rootIndex_;
}

void Scene::MoveRoot(GameObject& object, int index) {
  auto& roots = CompactRoots();
  if (object.rootIndex_ < 0) return;
  const auto from = static_cast<ptrdiff_t>(object.rootIndex_);
  ++S().rootsVersion;
  roots.erase(roots.begin() + from);
  index = std::clamp(index, 0, static_cast<int>(roots.size()));
  roots.insert(roots.begin() + index, &object);
  const auto first = static_cast<size_t>(std::min<ptrdiff_t>(from, index));
  for (size_t i = first; i < roots.size(); ++i) roots[i]->rootIndex_ = static_cast<int32_t>(i);
}

void Scene::RegisterBehaviour(Behaviour& b) {
  auto& state = S();
  b.listIndex_ = static_cast<int32_t>(state.behaviours.size());
  state.behaviours.push_back(&b);
  for (size_t hook = 0; hook < 3; ++hook) {
    if (!(b.hooks_ & (1u << hook))) continue;
    b.hookIndex_[hook] = static_cast<int32_t>(state.hookLists[hook].size());
    state.hookLists[hook].push_back(&b);
  }
  state.pendingStart.emplace_back(&b);
}

void Scene::UnlistBehaviour(Behaviour& b) {
  auto& state = S();
  b.running_ = false;
  if (b.listIndex_ < 0) return;
  state.behaviours[static_cast<size_t>(b.listIndex_)] = nullptr;
  b.listIndex_ = -1;
  for (size_t hook = 0; hook < 3; ++hook) {
    if (b.hookIndex_[hook] < 0) continue;
    state.hookLists[hook][static_cast<size_t>(b.hookIndex_[hook])] = nullptr;
    b.hookIndex_[hook] = -1;
  }
  state.behavioursHaveHoles = true;
}

void Scene::OnComponentAdded(Component& component) {
  Behaviour* b = component.behaviour_;
  if (!b) return;
  RegisterBehaviour(*b);
  if (!component.gameObject().activeInHierarchy()) return;  // Awake waits for activation
  Ref<Behaviour> alive(b);
  Lifecycle::Awake(*b);
  if (alive && b->enabled_ && !b->enableCalled_ && b->gameObject().activeInHierarchy())
    Lifecycle::Enable(*b);
}

namespace {

// Sets the new state on `object` and on each descendant whose state changes with it, parents
// before children; `changed` lists them in that order.
void MarkActive(GameObject& object, bool now, std::vector<Ref<GameObject>>& changed,
                const std::function<void(GameObject&, bool)>& set) {
  set(object, now);
  changed.emplace_back(&object);
  Transform& t = object.transform();
  for (int i = 0; i < t.childCount(); ++i) {
    GameObject& child = t.GetChild(i)->gameObject();
    if ((child.activeSelf() && now) != child.activeInHierarchy()) MarkActive(child, now, changed, set);
  }
}

}  // namespace

void Scene::UpdateActive(GameObject& object) {
  Transform* parent = object.transform_->parent_;
  bool now = object.activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
  if (now == object.activeInHierarchy_) return;
  object.transform_->NoteRestructured();
  // The whole subtree takes its new state before any hook runs, so that a hook sees the tree as
  // it now is (an Awake that looks for components on active children finds them). The hooks then
  // run parents before children.
  std::vector<Ref<GameObject>> changed;
  MarkActive(object, now, changed, [](GameObject& o, bool value) { o.activeInHierarchy_ = value; });
  for (Ref<GameObject>& ref : changed)
    for (auto& c : ref->components_)
      if (Behaviour* b = c->behaviour_) Lifecycle::Refresh(*b);
  for (Ref<GameObject>& ref : changed) {
    // A hook earlier in the pass may have destroyed this object or changed its state again.
    if (!ref || ref->activeInHierarchy_ != now) continue;
    GameObject& changedObject = *ref;
    // Walk a copy: hooks may add components.
    std::vector<Behaviour*> list;
    for (auto& c : changedObject.components_)
      if (Behaviour* b = c->behaviour_) list.push_back(b);
    for (Behaviour* b : list) {
      if (!ref || changedObject.activeInHierarchy_ != now) break;
      if (now) {
        if (!b->awoken_) Lifecycle::Awake(*b);
        if (b->enabled_ && !b->enableCalled_) Lifecycle::Enable(*b);
      } else {
        if (b->enableCalled_) Lifecycle::Disable(*b);
        Lifecycle::Deactivate(*b);
      }
    }
  }
}

void Scene::BehaviourEnabledChanged(Behaviour& b) {
  Lifecycle::Refresh(b);
  if (!b.gameObject().activeInHierarchy() || !b.awoken_) return;
  if (b.enabled_ && !b.enableCalled_) Lifecycle::Enable(b);
  if (!b.enabled_ && b.enableCalled_) Lifecycle::Disable(b);
}

void Scene::RunStartSteps() {
  auto& pending = S().pendingStart;
  size_t n = pending.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = pending[i].Get();
    if (b && Lifecycle::CanStart(*b)) Lifecycle::Start(*b);
  }
  std::erase_if(pending, [](const Ref<Behaviour>& r) { return !r || r->started_; });
}

namespace {
// One pass over the behaviours present when it begins; ones added meanwhile wait for the next
// frame, destroyed ones leave an empty slot.
// The list holds only behaviours whose type has the hook, and each carries its running flag, so a
// pass touches nothing but the list and the behaviours it calls.
template <class Hook>
void EachRunning(std::vector<Behaviour*>& list, Hook&& hook) {
  // Behaviours are separate allocations: fetch them well ahead, both the line of the object's
  // start (its type, for the call) and the next, where the running flag and a script's own first
  // fields lie. Eight ahead hides too little of a miss once the behaviours outgrow the caches.
  constexpr size_t Ahead = 16;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + Ahead < n) {
      // A removed behaviour leaves an empty slot: nothing to fetch there.
      if (const char* ahead = reinterpret_cast<const char*>(list[i + Ahead])) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
      }
    }
    Behaviour* b = list[i];
    if (b && Lifecycle::IsRunning(*b)) hook(*b);
  }
}
}  // namespace

void Scene::CallUpdate() { EachRunning(S().hookLists[0], &Lifecycle::Update); }
void Scene::CallFixedUpdate() { EachRunning(S().hookLists[1], &Lifecycle::FixedUpdate); }
void Scene::CallOnGUI(const std::function<void()>& around) {
  if (!around) return EachRunning(S().hookLists[2], &Lifecycle::OnGUI);
  EachRunning(S().hookLists[2], [&](Behaviour& b) {
    around();
    Lifecycle::OnGUI(b);
    around();
  });
}

void Scene::Destroy(Object& object) {
  if (object.destroyed() || object.destroyPending_) return;
  object.destroyPending_ = true;
  S().destroyQueue.emplace_back(&object);
}

void Scene::DestroyImmediate(Object& object) {
  if (object.destroyed()) return;
  // GameObject is final: its type is told without a cast's walk of the class tree.
  if (typeid(object) == typeid(GameObject)) return DestroyObjectNow(static_cast<GameObject&>(object));
  if (auto* c = dynamic_cast<Component*>(&object)) return DestroyComponentNow(*c);
  // Other objects (assets) are owned elsewhere; destroying them only ends their liveness.
  object.MarkDestroyed();
}

namespace {
void CollectSubtree(GameObject& object, std::vector<GameObject*>& out) {
  out.push_back(&object);
  for (int i = 0; i < object.transform().childCount(); ++i)
    CollectSubtree(object.transform().GetChild(i)->gameObject(), out);
}
}  // namespace

void Scene::DestroyObjectNow(GameObject& object) {
  if (object.dying_) return;
  auto& state = S();
  const bool outermost = !state.scratchInUse;
  std::vector<GameObject*> ownTree;
  std::vector<Behaviour*> ownList;
  std::vector<GameObject*>& tree = outermost ? state.scratchTree : ownTree;
  std::vector<Behaviour*>& list = outermost ? state.scratchBehaviours : ownList;
  state.scratchInUse = true;
  struct Release {
    bool outermost;
    std::vector<GameObject*>& tree;
    ~Release() {
      if (!outermost) return;
      tree.clear();
      S().scratchInUse = false;
    }
  } release{outermost, tree};
  CollectSubtree(object, tree);
  for (GameObject* go : tree) go->dying_ = true;

  // Each object's behaviours are taken just before its hooks run (hooks may add components);
  // one list is reused so a large tree costs no allocation per object.
  auto behavioursOf = [&list](GameObject& go) -> const std::vector<Behaviour*>& {
    list.clear();
    for (auto& c : go.components_)
      if (Behaviour* b = c->behaviour_) list.push_back(b);
    return list;
  };
  for (GameObject* go : tree)
    for (Behaviour* b : behavioursOf(*go))
      if (b->enableCalled_) Lifecycle::Disable(*b);
  for (GameObject* go : tree)
    for (Behaviour* b : behavioursOf(*go)) Lifecycle::Destroy(*b);

  object.transform_->DetachFromParent();
  RemoveRoot(object);
  // Children before parents, so no object outlives its parent's memory.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    GameObject* go = *it;
    for (auto& c : go->components_) {
      if (Behaviour* b = c->behaviour_) UnlistBehaviour(*b);
      c->MarkDestroyed();
    }
    go->MarkDestroyed();
    go->transform_->children_.Clear();
    delete go;  // with its components
    --state.objectCount;
  }
}

void Scene::DestroyComponentNow(Component& component) {
  if (dynamic_cast<Transform*>(&component)) {
    Log::Error("Destroy: a Transform cannot be destroyed apart from its object (" +
               component.gameObject().name() + ")");
    return;
  }
  GameObject& go = component.gameObject();
  go.transform_->NoteRestructured();
  if (auto* b = dynamic_cast<Behaviour*>(&component)) {
    if (b->enableCalled_) Lifecycle::Disable(*b);
    Lifecycle::Destroy(*b);
    UnlistBehaviour(*b);
  }
  component.MarkDestroyed();
  auto& list = go.components_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &component; });
  if (it != list.end()) list.erase(it);
}

void Scene::EndOfFrame() {
  auto& queue = S().destroyQueue;
  // Destroying may queue more (OnDestroy calling Destroy): those go in this same pass.
  for (size_t i = 0; i < queue.size(); ++i) {
    if (Object* o = queue[i].Get()) {
      o->destroyPending_ = false;
      DestroyImmediate(*o);
    }
  }
  queue.clear();
  auto& state = S();
  if (state.behavioursHaveHoles) {
    auto& list = state.behaviours;
    std::erase(list, nullptr);
    for (size_t i = 0; i < list.size(); ++i) list[i]->listIndex_ = static_cast<int32_t>(i);
    for (size_t hook = 0; hook < 3; ++hook) {
      auto& hooked = state.hookLists[hook];
      std::erase(hooked, nullptr);
      for (size_t i = 0; i < hooked.size(); ++i) hooked[i]->hookIndex_[hook] = static_cast<int32_t>(i);
    }
    state.behavioursHaveHoles = false;
  }
}

void Scene::DontDestroyOnLoad(GameObject& object) { object.dontDestroyOnLoad_ = true; }

bool Scene::Survives(const GameObject& object) {
  if (object.dontDestroyOnLoad_) return true;
  for (Transform* child : object.transform_->children_.view())
    if (Survives(child->gameObject())) return true;
  return false;
}

void Scene::Register(std::string name, std::function<void()> builder) {
  S().builders[std::move(name)] = std::move(builder);
}

bool Scene::Load(std::string_view name) {
  auto it = S().builders.find(name);
  if (it == S().builders.end()) {
    Log::Error("Scene: no scene named " + std::string(name));
    return false;
  }
  S().activeScene = it->first;
  auto builder = it->second;
  Load(builder);
  return true;
}

void Scene::Load(const std::function<void()>& builder) {
  std::vector<Ref<GameObject>> doomed;
  for (GameObject* root : CompactRoots())
    if (!Survives(*root)) doomed.emplace_back(root);
  for (auto& r : doomed)
    if (r) DestroyObjectNow(*r);
  if (builder) builder();
}

const std::string& Scene::activeSceneName() { return S().activeScene; }

void Scene::Clear() {
  std::vector<Ref<GameObject>> all;
  for (GameObject* root : CompactRoots()) all.emplace_back(root);
  for (auto& r : all)
    if (r) DestroyObjectNow(*r);
  S().destroyQueue.clear();
  S().pendingStart.clear();
  S().behaviours.clear();
  for (auto& hooked : S().hookLists) hooked.clear();
  S().behavioursHaveHoles = false;
  S().roots.clear();
  S().rootsHaveHoles = false;
  ++S().rootsVersion;
  S().changedRoots.clear();
  S().allRootsChanged = false;
  S().activeScene.clear();
}

void Scene::CollectActive(GameObject& object, std::vector<GameObject*>& out) {
  if (!object.activeInHierarchy_) return;
  out.push_back(&object);
  for (Transform* child : object.transform_->children_.view()) CollectActive(child->gameObject(), out);
}

std::vector<GameObject*> Scene::ActiveObjectsInOrder() {
  std::vector<GameObject*> out;
  for (GameObject* root : CompactRoots()) CollectActive(*root, out);
  return out;
}

}  // namespace Engine
