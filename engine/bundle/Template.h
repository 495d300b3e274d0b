#pragma once
// Template: a scene-object tree kept as data (an asset of a bundle), made live by Instantiate.
//
// JSON form, one object per scene object:
//
//   {"name": "uigamestart",          the root's name (its instance is "uigamestart(Clone)")
//    "active": true,                 = true   activeSelf of the instance
//    "ui": true,                     = false  a RectTransform instead of a Transform
//    "transform": {"anchorMin": [0, 0], "sizeDelta": [100, 100], ...},   Transform fields
//    "components": [{"type": "UIGameStart", "enabled": true,
//                    "fields": {"logo": {"ref": "Logo#Image"}, "speed": 2.5}}],
//    "children": [ ...objects of the same form... ]}
//
// Every key but "name" may be left out (a missing field keeps the component's default). Field
// values by kind: bool, integer, number (float and double), string; Vector2 / Vector3 as [x, y] /
// [x, y, z]; Quaternion [x, y, z, w]; Color [r, g, b, a]; lists of strings, numbers, integers as
// arrays; references as {"ref": "path#Type"} or {"ref": "path"} (see TemplateForm.h) or null for
// none; a list of references as an array of those; record fields (JsonField) as their JSON.
// Keys a component does not list are ignored.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/platform/Export.h"

namespace Engine {

class InstanceTracker;

class ORVANE_API Template final : public Object {
 public:
  struct ComponentNode {
    std::string type;        // registry name
    bool enabled = true;     // Behaviours only
    nlohmann::json fields;   // an object; may be empty
  };
  struct Node {
    std::string name;
    bool active = true;
    bool ui = false;
    nlohmann::json transform;  // an object of Transform fields; may be empty
    std::vector<ComponentNode> components;
    std::vector<Node> children;
  };

  // Reads the JSON form and checks its shape ("Template: not valid JSON ...",
  // "Template: uigamestart/Logo: components must be an array"). Field values are checked against
  // their components by Instantiate. `assetName` names the template (and the root when the JSON
  // has no "name").
  static Result<std::shared_ptr<Template>> Parse(std::string_view jsonText, std::string assetName);
  static Result<std::shared_ptr<Template>> FromJson(const nlohmann::json& tree, std::string assetName);

  // Makes the tree live: objects created inactive, components through the ComponentRegistry,
  // transform and component fields set (references resolved inside the new tree), then the
  // active states applied, so components wake (Awake, OnEnable) only once every field is set.
  // Under `parent` the root keeps the template's local placement. The root is named
  // root name + "(Clone)".
  // Fails, leaving nothing behind, on an unknown component type, a field value of the wrong kind,
  // a reference that names nothing (or an object of the wrong type), or an unloaded template.
  Result<Ref<GameObject>> Instantiate(Transform* parent = nullptr) const;

  const Node& root() const { return root_; }
  // The JSON form again (as read; keys sorted).
  nlohmann::json ToJson() const;

  explicit Template(std::string name) : Object(std::move(name)) {}

 private:
  friend class AssetBundle;
  // Set by the bundle the template came from: it learns of each instance, and retires the
  // template when it is unloaded with its objects.
  void Track(std::shared_ptr<InstanceTracker> tracker) { tracker_ = std::move(tracker); }
  void Retire() { MarkDestroyed(); }

  Node root_;
  std::shared_ptr<InstanceTracker> tracker_;
};

// The free form, as scene code writes it: Instantiate(*bundle->LoadTemplate("uigamestart")).
inline Result<Ref<GameObject>> Instantiate(const Template& original, Transform* parent = nullptr) {
  return original.Instantiate(parent);
}

// Engine-internal: the instances made from one bundle's templates, so that unloading the bundle
// with its objects can destroy them.
class ORVANE_API InstanceTracker {
 public:
  void Add(GameObject& instance);
  // Destroys the instances that are still alive and forgets them all.
  void DestroyAll();
  // Forgets the instances, and those made later: they no longer belong to the bundle.
  void Release() {
    instances_.clear();
    released_ = true;
  }
  size_t alive() const;

 private:
  std::vector<Ref<GameObject>> instances_;
  bool released_ = false;
};

}  // namespace Engine
