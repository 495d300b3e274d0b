// Instantiate: a copy of a scene-object tree, its components made through the registry and their
// saved fields copied, references into the tree pointing at the copy.

#include "engine/core/Fields.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"

namespace Engine {
namespace {

using FieldValue = std::variant<bool, int32_t, float, double, std::string, Vector2, Vector3, Quaternion,
                                Color, std::vector<std::string>, std::vector<float>,
                                std::vector<int32_t>, Object*, nlohmann::json>;

// Reads every field of a component, in its listing order.
class RecordingVisitor final : public FieldVisitor {
 public:
  // Values are matched by position, not by name, so Fields must list the same sequence when
  // recorded and when replayed. A list of two references is held as the int32 2 followed by two
  // Object pointers.
  std::vector<FieldValue> values;
  void Field(std::string_view, bool& v) override { values.emplace_back(v); }
  void Field(std::string_view, int32_t& v) override { values.emplace_back(v); }
  void Field(std::string_view, float& v) override { values.emplace_back(v); }
  void Field(std::string_view, double& v) override { values.emplace_back(v); }
  void Field(std::string_view, std::string& v) override { values.emplace_back(v); }
  void Field(std::string_view, Vector2& v) override { values.emplace_back(v); }
  void Field(std::string_view, Vector3& v) override { values.emplace_back(v); }
  void Field(std::string_view, Quaternion& v) override { values.emplace_back(v); }
  void Field(std::string_view, Color& v) override { values.emplace_back(v); }
  void Field(std::string_view, std::vector<std::string>& v) override { values.emplace_back(v); }
  void Field(std::string_view, std::vector<float>& v) override { values.emplace_back(v); }
  void Field(std::string_view, std::vector<int32_t>& v) override { values.emplace_back(v); }
  // The bare pointer is enough, since recording and replay follow each other directly; an absent
  // reference is recorded as null.
  void Field(std::string_view, ObjectField f) override { values.emplace_back(f.get()); }
  void Field(std::string_view, JsonField f) override { values.emplace_back(f.get()); }
};

// Writes recorded values into a component of the same type, remapping references.
class ReplayVisitor final : public FieldVisitor {
 public:
  // Keeps references to both arguments, so they must outlive the visitor.
  ReplayVisitor(const std::vector<FieldValue>& values, const std::map<const Object*, Object*>& remap)
      : values_(values), remap_(remap) {}
  void Field(std::string_view, bool& v) override { Take(v); }
  void Field(std::string_view, int32_t& v) override { Take(v); }
  void Field(std::string_view, float& v) override { Take(v); }
  void Field(std::string_view, double& v) override { Take(v); }
  void Field(std::string_view, std::string& v) override { Take(v); }
  void Field(std::string_view, Vector2& v) override { Take(v); }
  void Field(std::string_view, Vector3& v) override { Take(v); }
  void Field(std::string_view, Quaternion& v) override { Take(v); }
  void Field(std::string_view, Color& v) override { Take(v); }
  void Field(std::string_view, std::vector<std::string>& v) override { Take(v); }
  void Field(std::string_view, std::vector<float>& v) override { Take(v); }
  void Field(std::string_view, std::vector<int32_t>& v) override { Take(v); }
  // A pointer found in the map becomes its copy. One that is not, such as an object outside the
  // tree or null, is passed on unchanged.
  void Field(std::string_view, ObjectField f) override {
    Object* o = nullptr;
    if (!Take(o)) return;
    auto it = remap_.find(o);
    f.set(it == remap_.end() ? o : it->second);
  }
  void Field(std::string_view, JsonField f) override {
    nlohmann::json j;
    if (Take(j)) f.set(j);
  }

 private:
  // Moves on to the next value even when the type does not match, so one mismatch leaves that
  // field alone and later fields still line up. Past the end, fields keep what they have. For a
  // list of two references, the replayed count 2 resizes the copy's vector first, and the two
  // pointers are then taken for its elements.
  template <class T>
  bool Take(T& out) {
    if (next_ >= values_.size()) return false;
    if (auto* v = std::get_if<T>(&values_[next_++])) {
      out = *v;
      return true;
    }
    return false;
  }
  const std::vector<FieldValue>& values_;
  const std::map<const Object*, Object*>& remap_;
  size_t next_ = 0;
};

// One copied object; the list runs parents first, so its front is the root of the copy.
struct ClonePair {
  const GameObject* from;
  GameObject* to;
};

}  // namespace

GameObject& Instantiate(const GameObject& original, Transform* parent) {
  return Scene::InstantiateTree(original, parent);
}

// Works in passes over the whole tree: build every object and component, then copy fields, then
// wake. Fields wait for the full remap table because a reference may point at an object that is
// copied later than its holder.
GameObject& Scene::InstantiateTree(const GameObject& original, Transform* parent) {
  std::vector<ClonePair> pairs;
  std::map<const Object*, Object*> remap;
  std::vector<std::pair<const Component*, Component*>> components;

  // 1. The tree, every copy inactive so nothing wakes before its fields are set.
  std::function<GameObject&(const GameObject&, Transform*)> copyTree =
      [&](const GameObject& from, Transform* under) -> GameObject& {
    bool rect = dynamic_cast<const RectTransform*>(&from.transform()) != nullptr;
    GameObject& to = CreateObject(from.name(), rect);
    // Written directly rather than through SetActive, so no hook runs here.
    to.activeSelf_ = false;
    to.activeInHierarchy_ = false;
    if (under) {
      // Linked by hand on both sides: the child's parent_ and the parent's children_ must agree,
      // and the object must leave the root list.
      RemoveRoot(to);
      to.transform_->parent_ = under;
      under->children_.PushBack(*to.transform_);
    }
    pairs.push_back({&from, &to});
    remap[&from] = &to;
    remap[&from.transform()] = to.transform_;
    // The Transform came with the object, so the loop below skips it; it is queued here so that
    // its fields are still copied.
    components.emplace_back(&from.transform(), to.transform_);
    for (const auto& c : from.components_) {
      if (c.get() == from.transform_ || c->destroyed()) continue;
      std::unique_ptr<Component> made = ComponentRegistry::Create(c->TypeName());
      if (!made) throw std::runtime_error("Instantiate: component type " + c->TypeName() + " is not registered");
      Component* raw = made.get();
      // Set by hand, as this path bypasses AddComponent and its creation steps, which must not run
      // before the fields are in place.
      raw->gameObject_ = &to;
      raw->name(to.name());
      if (auto* b = dynamic_cast<Behaviour*>(raw)) {
        // Copies the flag itself, not through enabled(bool). The static_cast relies on the
        // registry making the same type as the original for that name.
        b->enabled_ = static_cast<const Behaviour&>(*c).enabled_;
        RegisterBehaviour(*b);
      }
      to.components_.push_back(std::move(made));
      remap[c.get()] = raw;
      components.emplace_back(c.get(), raw);
    }
    for (const Transform* child : from.transform_->children_.view()) copyTree(child->gameObject(), to.transform_);
    return to;
  };

  GameObject* root = nullptr;
  try {
    root = &copyTree(original, parent);
  } catch (...) {
    // The object whose component failed is already in the list, and the copies made so far hang
    // below the front entry, so destroying that one takes the partial tree with it.
    if (!pairs.empty()) DestroyObjectNow(*pairs.front().to);
    throw;
  }
  // Only the root gets the suffix; descendants keep their original names.
  root->name(original.name() + "(Clone)");
  if (parent) parent->NoteRestructured();  // the copy was put among its children directly

  // 2. Fields, references inside the tree remapped.
  for (auto& [from, to] : components) {
    RecordingVisitor record;
    // Fields takes mutable references, hence the cast. Recording changes nothing: an enumeration
    // gets its own value written back and a reference list is resized to its present size.
    const_cast<Component*>(from)->Fields(record);
    ReplayVisitor replay(record.values, remap);
    to->Fields(replay);
  }
  // Comes after the field copy so that replayed Transform fields cannot overwrite it. An original
  // at local (1, 0, 0) under an unrotated, unscaled parent at (10, 0, 0) gives a root copy at (11,
  // 0, 0).
  if (!parent) {
    root->transform_->position(original.transform().position());
    root->transform_->rotation(original.transform().rotation());
  }

  // 3. Wake: active states as in the original, then the hooks down the tree.
  for (auto& pair : pairs) pair.to->activeSelf_ = pair.from->activeSelf_;
  UpdateActive(*root);
  return *root;
}

}  // namespace Engine
