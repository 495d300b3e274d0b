/*
 * Reads scene-object trees from JSON and builds live objects from them. ParseNode checks the shape
 * of the tree and NodeJson writes it back; field values stay raw JSON until Instantiate, because
 * only a live component knows the types of its fields. Instantiate first creates all objects and
 * components, then passes a ReadVisitor to each one's Fields, and at last applies the active
 * states. A failure in the first two steps destroys the partial tree. InstanceTracker holds the
 * finished instances of templates that were given a tracker, so they can be destroyed together.
 */
#include "engine/bundle/Template.h"

#include <cmath>
#include <functional>
#include <limits>

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/bundle/TemplateForm.h"
#include "engine/data/JsonRecord.h"

namespace Engine {
namespace {

using nlohmann::json;

// ---- shape of the tree

Result<Template::Node> ParseNode(const json& j, const std::string& fallbackName, const std::string& parentWhere) {
  using R = Result<Template::Node>;
  // The node's own name isn't known yet, so the first two errors use the fallback. A child of
  // "uigamestart" whose name is a number is reported as "uigamestart/GameObject".
  std::string whereForErrors = parentWhere.empty() ? fallbackName : parentWhere + "/" + fallbackName;
  if (!j.is_object()) return R::Fail("Template: " + whereForErrors + ": an object must be a JSON object");
  Template::Node node;
  node.name = fallbackName;
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) return R::Fail("Template: " + whereForErrors + ": name must be a string");
    node.name = it->get<std::string>();
  }
  // From here on errors carry the real path, for example "uigamestart/Logo", which is also the
  // parent path for the children.
  std::string where = parentWhere.empty() ? node.name : parentWhere + "/" + node.name;
  auto fail = [&](const std::string& what) { return R::Fail("Template: " + where + ": " + what); };

  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) return fail("active must be true or false");
    node.active = it->get<bool>();
  }
  if (auto it = j.find("ui"); it != j.end()) {
    if (!it->is_boolean()) return fail("ui must be true or false");
    node.ui = it->get<bool>();
  }
  // A missing key leaves an empty object, which ReadVisitor reads as no values and NodeJson leaves
  // out again.
  node.transform = json::object();
  if (auto it = j.find("transform"); it != j.end()) {
    if (!it->is_object()) return fail("transform must be an object");
    node.transform = *it;
  }
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) return fail("components must be an array");
    for (const json& c : *it) {
      if (!c.is_object()) return fail("a component must be an object");
      auto type = c.find("type");
      if (type == c.end() || !type->is_string() || type->get<std::string>().empty())
        return fail("a component needs a type name");
      Template::ComponentNode component;
      component.type = type->get<std::string>();
      // Each object already gets its transform from GameObject::Create, and Instantiate fills it
      // from node.transform, so one listed as a component is refused.
      if (component.type == "Transform" || component.type == "RectTransform")
        return fail("the transform's fields go under \"transform\", not in components");
      if (auto e = c.find("enabled"); e != c.end()) {
        if (!e->is_boolean()) return fail("enabled of " + component.type + " must be true or false");
        component.enabled = e->get<bool>();
      }
      component.fields = json::object();
      if (auto f = c.find("fields"); f != c.end()) {
        if (!f->is_object()) return fail("fields of " + component.type + " must be an object");
        component.fields = *f;
      }
      node.components.push_back(std::move(component));
    }
  }
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) return fail("children must be an array");
    for (const json& c : *it) {
      // A nameless child is called "GameObject". The child's error already holds the full path, so
      // it is returned unchanged.
      R child = ParseNode(c, "GameObject", where);
      if (!child) return child;
      node.children.push_back(std::move(*child));
    }
  }
  return R::Ok(std::move(node));
}

// Always writes name, active and ui, but leaves out what ParseNode would fill in by itself:
// enabled when true, and empty transforms, fields and lists. Reading the result gives an equal
// tree.
json NodeJson(const Template::Node& node) {
  json out = {{"name", node.name}, {"active", node.active}, {"ui", node.ui}};
  if (!node.transform.empty()) out["transform"] = node.transform;
  if (!node.components.empty()) {
    json list = json::array();
    for (const auto& c : node.components) {
      json entry = {{"type", c.type}};
      if (!c.enabled) entry["enabled"] = false;
      if (!c.fields.empty()) entry["fields"] = c.fields;
      list.push_back(std::move(entry));
    }
    out["components"] = std::move(list);
  }
  if (!node.children.empty()) {
    json list = json::array();
    for (const auto& c : node.children) list.push_back(NodeJson(c));
    out["children"] = std::move(list);
  }
  return out;
}

// ---- field values

// Sets a component's fields from a "fields" object. Stops at the first value that does not fit
// and keeps its reason in `error`.
class ReadVisitor final : public FieldVisitor {
 public:
  using Resolver = std::function<Object*(std::string_view)>;
  // The visitor keeps a reference to `fields`, so that JSON must outlive it. `owner` only serves
  // the error text.
  ReadVisitor(const json& fields, Resolver resolve, std::string owner)
      : fields_(fields), resolve_(std::move(resolve)), owner_(std::move(owner)) {}

  // Empty means success so far. Once it is set, Find returns null, so the remaining fields of this
  // visit keep their values and the first reason is kept.
  std::string error;

  void Field(std::string_view name, bool& v) override {
    if (const json* j = Find(name)) {
      if (!j->is_boolean()) return Fail(name, "true or false");
      v = j->get<bool>();
    }
  }
  void Field(std::string_view name, int32_t& v) override {
    const json* j = Find(name);
    // An integer without a key of its own may be the length of a reference list, which Count works
    // out from the array.
    if (!j) return Count(name, v);
    if (!Int(*j, v)) Fail(name, "a 32-bit integer");
  }
  void Field(std::string_view name, float& v) override {
    if (const json* j = Find(name); j && !Float(*j, v)) Fail(name, "a number");
  }
  void Field(std::string_view name, double& v) override {
    if (const json* j = Find(name)) {
      if (!j->is_number()) return Fail(name, "a number");
      v = j->get<double>();
    }
  }
  void Field(std::string_view name, std::string& v) override {
    if (const json* j = Find(name)) {
      if (!j->is_string()) return Fail(name, "a string");
      v = j->get<std::string>();
    }
  }
  void Field(std::string_view name, Vector2& v) override { Floats(name, {&v.x, &v.y}, "[x, y]"); }
  void Field(std::string_view name, Vector3& v) override { Floats(name, {&v.x, &v.y, &v.z}, "[x, y, z]"); }
  void Field(std::string_view name, Quaternion& v) override {
    Floats(name, {&v.x, &v.y, &v.z, &v.w}, "[x, y, z, w]");
  }
  void Field(std::string_view name, Color& v) override { Floats(name, {&v.r, &v.g, &v.b, &v.a}, "[r, g, b, a]"); }
  void Field(std::string_view name, std::vector<std::string>& v) override {
    const json* j = Find(name);
    if (!j) return;
    // The list is built aside and moved in only when every element fits, so a bad element leaves
    // the field as it was. The number lists below do the same.
    std::vector<std::string> out;
    if (!j->is_array()) return Fail(name, "a list of strings");
    for (const json& e : *j) {
      if (!e.is_string()) return Fail(name, "a list of strings");
      out.push_back(e.get<std::string>());
    }
    v = std::move(out);
  }
  void Field(std::string_view name, std::vector<float>& v) override {
    const json* j = Find(name);
    if (!j) return;
    std::vector<float> out;
    if (!j->is_array()) return Fail(name, "a list of numbers");
    for (const json& e : *j) {
      float f = 0;
      if (!Float(e, f)) return Fail(name, "a list of numbers");
      out.push_back(f);
    }
    v = std::move(out);
  }
  void Field(std::string_view name, std::vector<int32_t>& v) override {
    const json* j = Find(name);
    if (!j) return;
    std::vector<int32_t> out;
    if (!j->is_array()) return Fail(name, "a list of 32-bit integers");
    for (const json& e : *j) {
      int32_t i = 0;
      if (!Int(e, i)) return Fail(name, "a list of 32-bit integers");
      out.push_back(i);
    }
    v = std::move(out);
  }
  void Field(std::string_view name, ObjectField f) override {
    const json* j = Find(name);
    if (!j) return;
    // An explicit null clears the reference, while a missing key keeps what the component has.
    if (j->is_null()) {
      f.set(nullptr);
      return;
    }
    auto ref = j->is_object() ? j->find("ref") : j->end();
    // "ref" must be the only key, so an object with anything beside it is refused.
    if (!j->is_object() || ref == j->end() || !ref->is_string() || j->size() != 1)
      return Fail(name, "a reference {\"ref\": \"path#Type\"} or null");
    std::string path = ref->get<std::string>();
    Object* target = resolve_(path);
    // The path is looked up in the new tree only, so a template can't refer to other objects of
    // the scene.
    if (!target) return Fail(name, "a reference inside the template; \"" + path + "\" names nothing");
    // The field itself decides whether the target's type fits and answers false if not.
    if (!f.set(target)) Fail(name, "a reference of the field's type; \"" + path + "\" is another kind of object");
  }
  void Field(std::string_view name, JsonField f) override {
    if (const json* j = Find(name); j && !f.set(*j)) Fail(name, "a value of the field's form");
  }

 private:
  // Returns the JSON for a field, or null when the field is to be left alone: the key is missing,
  // or an earlier field has failed.
  const json* Find(std::string_view name) const {
    if (!error.empty()) return nullptr;
    // A key with the exact name wins over the array form tried below.
    if (auto it = fields_.find(name); it != fields_.end()) return &*it;
    // An element of a list of references, written as one array.
    if (auto element = TemplateForm::ListElement(name)) {
      auto it = fields_.find(element->name);
      // If the name stands for index 2 of a list, the array needs at least three entries; a
      // shorter one yields null.
      if (it != fields_.end() && it->is_array() && element->index < it->size()) return &(*it)[element->index];
    }
    return nullptr;
  }
  // "list.count" of a list of references written as one array: the array's length.
  void Count(std::string_view name, int32_t& v) {
    constexpr std::string_view suffix = ".count";
    // The suffix has six characters, so ".count" alone, with no list name before it, is passed
    // over. Other integer fields without a key end here too and keep their value.
    if (!error.empty() || name.size() <= suffix.size() || !name.ends_with(suffix)) return;
    auto it = fields_.find(name.substr(0, name.size() - suffix.size()));
    if (it == fields_.end()) return;
    // For "icons.count", an array of three under "icons" sets 3. A value there that isn't an array
    // is an error and not a length of zero.
    if (!it->is_array()) return Fail(name.substr(0, name.size() - suffix.size()), "a list of references");
    v = static_cast<int32_t>(std::min<size_t>(it->size(), std::numeric_limits<int32_t>::max()));
  }
  static bool Int(const json& j, int32_t& out) {
    // Unsigned values are tested before any signed conversion: 18446744073709551615 read as
    // int64_t would turn into -1 and pass the range check.
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
      out = static_cast<int32_t>(u);
      return true;
    }
    // A number written as 2.0 is stored as floating point and is refused, even though its value is
    // whole.
    if (!j.is_number_integer()) return false;
    auto i = j.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(i);
    return true;
  }
  static bool Float(const json& j, float& out) {
    if (!j.is_number()) return false;
    double d = j.get<double>();
    // A value such as 1e39 fits a double but not a float, and converting it would be undefined, so
    // it is refused first.
    if (std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
  }
  void Floats(std::string_view name, std::initializer_list<float*> parts, const char* form) {
    const json* j = Find(name);
    if (!j) return;
    // The count must match exactly: [1, 2] is refused for a Vector3 instead of leaving z as it
    // was.
    if (!j->is_array() || j->size() != parts.size()) return Fail(name, form);
    std::vector<float> values(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
      if (!Float((*j)[i], values[i])) return Fail(name, form);
    size_t i = 0;
    // The targets are written only after all parts have been read, so a bad third number doesn't
    // leave x and y changed.
    for (float* p : parts) *p = values[i++];
  }
  void Fail(std::string_view name, const std::string& expected) {
    // A typical text is "field speed of UIGameStart: expected a number"; Instantiate puts the
    // object's path in front.
    if (error.empty()) error = "field " + std::string(name) + " of " + owner_ + ": expected " + expected;
  }

  const json& fields_;
  Resolver resolve_;
  std::string owner_;
};

}  // namespace

Result<std::shared_ptr<Template>> Template::Parse(std::string_view jsonText, std::string assetName) {
  // Nesting is bounded as the record mapping bounds it (MaxJsonDepth), so a hostile template
  // cannot run the reading and the instantiating, which recurse per level, out of stack.
  std::string why;
  json tree = ParseJson(jsonText, &why);
  // ParseJson reports failure through a discarded value and puts the reason in `why`.
  if (tree.is_discarded())
    return Result<std::shared_ptr<Template>>::Fail("Template: " + assetName + " is not valid JSON (" + why + ")");
  return FromJson(tree, std::move(assetName));
}

Result<std::shared_ptr<Template>> Template::FromJson(const json& tree, std::string assetName) {
  // The asset name serves as the root's fallback name, and the empty parent path marks this node
  // as the root. The name is moved away only after this call.
  Result<Node> root = ParseNode(tree, assetName, "");
  if (!root) return Result<std::shared_ptr<Template>>::Fail(std::move(root.error));
  auto made = std::make_shared<Template>(std::move(assetName));
  made->root_ = std::move(*root);
  return Result<std::shared_ptr<Template>>::Ok(std::move(made));
}

json Template::ToJson() const { return NodeJson(root_); }

Result<Ref<GameObject>> Template::Instantiate(Transform* parent) const {
  using R = Result<Ref<GameObject>>;
  // Retire marks a template destroyed, after which it makes no more instances.
  if (destroyed()) return R::Fail("Template: " + name() + " is unloaded");

  // Ties each new object to the node it came from for the later steps. The node pointers lead into
  // root_, which doesn't change during the call.
  struct Made {
    const Node* node;
    GameObject* object;
    std::string where;
    std::vector<std::pair<const ComponentNode*, Component*>> components;
  };
  std::vector<Made> made;
  GameObject* root = nullptr;
  std::string error;

  // 1. The tree, every object inactive so nothing wakes before its fields are set.
  std::function<bool(const Node&, Transform*, const std::string&)> build =
      [&](const Node& node, Transform* under, const std::string& where) -> bool {
    // `root` is still null for the first object only, so just that one gets "(Clone)". Error paths
    // use the plain template name.
    GameObject& object = GameObject::Create(root ? node.name : node.name + "(Clone)",
                                            node.ui ? GameObject::Kind::UI : GameObject::Kind::Plain);
    // This must come before the components are added, or they could wake with unset fields.
    object.SetActive(false);
    if (!root) root = &object;
    if (under) object.transform().SetParent(under, false);
    Made entry{&node, &object, where, {}};
    for (const ComponentNode& c : node.components) {
      std::unique_ptr<Component> component = ComponentRegistry::Create(c.type);
      if (!component) {
        error = "Template: " + where + ": component type " + c.type + " is not registered";
        return false;
      }
      Component* added = object.AddComponent(std::move(component));
      if (!added) {
        error = "Template: " + where + ": component " + c.type + " cannot be added";
        return false;
      }
      // Components that aren't Behaviours have no enabled switch, so the flag has no effect on
      // them.
      if (auto* behaviour = dynamic_cast<Behaviour*>(added)) behaviour->enabled(c.enabled);
      entry.components.emplace_back(&c, added);
    }
    // The entry goes in before the recursion, which puts parents ahead of their children and the
    // root at index 0. Both later steps rely on this order.
    made.push_back(std::move(entry));
    for (const Node& child : node.children)
      if (!build(child, &object.transform(), where + "/" + child.name)) return false;
    return true;
  };
  auto failed = [&]() {
    // Each child is attached to its parent as soon as it is created, so destroying the root also
    // removes a half-built tree.
    if (root) Scene::DestroyImmediate(*root);
    return R::Fail(std::move(error));
  };
  if (!build(root_, parent, root_.name)) return failed();

  // 2. Fields, parents before children (a RectTransform's placement reads its parent's rectangle).
  auto resolve = [&](std::string_view reference) { return TemplateForm::Resolve(*root, reference); };
  // All objects and components exist by now, so a reference may point to a node that comes later
  // in the template, such as a parent's field naming its child.
  for (const Made& m : made) {
    // Every transform and component gets a visitor of its own, so the error text names the right
    // owner.
    ReadVisitor transform(m.node->transform, resolve, m.object->transform().TypeName());
    m.object->transform().Fields(transform);
    if (!transform.error.empty()) {
      error = "Template: " + m.where + ": " + transform.error;
      return failed();
    }
    for (auto& [node, component] : m.components) {
      ReadVisitor fields(node->fields, resolve, node->type);
      // The component calls the visitor's Field for each field it lists. The JSON isn't walked, so
      // keys it doesn't list go unnoticed.
      component->Fields(fields);
      if (!fields.error.empty()) {
        error = "Template: " + m.where + ": " + fields.error;
        return failed();
      }
    }
  }

  // 3. Wake: active states from the leaves up, the root last, so the hooks run once down the tree.
  for (size_t i = made.size(); i-- > 1;) made[i].object->SetActive(made[i].node->active);
  // The Ref is taken before the root wakes, because a hook may destroy the instance. It then tests
  // false, nothing is tracked, and the caller gets a successful result with an empty Ref.
  Ref<GameObject> instance(root);
  root->SetActive(root_.active);
  // Without a tracker the instance simply belongs to the scene.
  if (tracker_ && instance) tracker_->Add(*instance);
  return R::Ok(instance);
}

void InstanceTracker::Add(GameObject& instance) {
  if (released_) return;
  // Entries whose objects are gone are dropped on each call, so the list doesn't keep growing when
  // instances come and go.
  std::erase_if(instances_, [](const Ref<GameObject>& r) { return !r; });
  instances_.emplace_back(&instance);
}

void InstanceTracker::DestroyAll() {
  // The list is moved aside first, so an Add made while objects are being destroyed can't disturb
  // the loop. Such an instance lands in the emptied instances_ and is not destroyed here.
  std::vector<Ref<GameObject>> doomed = std::move(instances_);
  instances_.clear();
  // Each Ref is tested just before use, since destroying one instance may already have taken
  // another with it, for example one parented under it.
  for (auto& r : doomed)
    if (r) Scene::DestroyImmediate(*r);
}

// Counts without removing dead entries, so the result can be smaller than the stored list.
size_t InstanceTracker::alive() const {
  size_t n = 0;
  for (const auto& r : instances_)
    if (r) ++n;
  return n;
}

}  // namespace Engine
