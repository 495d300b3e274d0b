/*
 * Turns a live object tree into template JSON in two passes. CollectPaths first records a
 * reference path for the whole tree, because a field may point at an object that is written later.
 * WriteNode then goes down the tree again and runs the Fields list of each transform and component
 * through a WriteVisitor, which looks references up in that map. The visitor only notes an error;
 * WriteNode checks for it after each Fields call and returns a failed Result, which ends the whole
 * write.
 */
#include "engine/bundle/TemplateWriter.h"

#include <cmath>
#include <map>
#include <optional>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/bundle/TemplateForm.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

using nlohmann::json;

// Reference path of every object and component in the tree; nullopt where none can name it.
using PathMap = std::map<const Object*, std::optional<std::string>>;

// An empty path string means the root, while nullopt means that no path can name the object. The
// nullopt is handed down to the descendants and still recorded, so that a reference to them can be
// told from one that leaves the tree.
void CollectPaths(const GameObject& object, const std::optional<std::string>& path, PathMap& paths) {
  if (path) {
    // Resolve splits at the last '#', so a path such as "A#B" is stored as "A#B#"; without the
    // added mark, "B" would be read as a type.
    bool hashInside = path->find('#') != std::string::npos;
    paths[&object] = hashInside ? *path + "#" : *path;
  } else {
    paths[&object] = std::nullopt;
  }
  // The totals are counted first so that the second loop knows whether a namesake follows. With
  // two components of type Light, k = 0 gives 1 < 2 and "#Light[0]", then k = 1 gives "#Light[1]";
  // a single one stays "#Light".
  std::map<std::string, size_t> typeTotals;
  for (const auto& c : object.components())
    if (!c->destroyed()) ++typeTotals[c->TypeName()];
  std::map<std::string, size_t> typeSeen;
  for (const auto& c : object.components()) {
    if (c->destroyed()) continue;
    const std::string& type = c->TypeName();
    size_t k = typeSeen[type]++;
    if (path) paths[c.get()] = *path + "#" + TemplateForm::JoinIndexed(type, k, k + 1 < typeTotals[type]);
    else paths[c.get()] = std::nullopt;
  }

  const Transform& t = object.transform();
  std::map<std::string, size_t> nameTotals;
  for (int i = 0; i < t.childCount(); ++i) ++nameTotals[t.GetChild(i)->gameObject().name()];
  std::map<std::string, size_t> nameSeen;
  for (int i = 0; i < t.childCount(); ++i) {
    const GameObject& child = t.GetChild(i)->gameObject();
    size_t k = nameSeen[child.name()]++;
    std::optional<std::string> childPath;
    // Resolve cuts the path at each '/', so a name that holds one leaves this child and its whole
    // subtree without a path.
    if (path && child.name().find('/') == std::string::npos) {
      std::string part = TemplateForm::JoinIndexed(child.name(), k, k + 1 < nameTotals[child.name()]);
      // Children of the root get no leading '/'. A part is never empty, since JoinIndexed writes
      // an empty name as "[0]".
      childPath = path->empty() ? part : *path + "/" + part;
    }
    CollectPaths(child, childPath, paths);
  }
}

// Reads a component's fields into JSON, in listing order.
class WriteVisitor final : public FieldVisitor {
 public:
  WriteVisitor(const PathMap& paths, std::string owner) : paths_(paths), owner_(std::move(owner)) {}

  std::string error;

  void Field(std::string_view name, bool& v) override { Put(name, v); }
  void Field(std::string_view name, int32_t& v) override { Put(name, v); }
  void Field(std::string_view name, float& v) override { Put(name, Float(name, v)); }
  void Field(std::string_view name, double& v) override {
    // The value is stored even after a failure; that does no harm because WriteNode drops the
    // visitor's entries once error is set.
    if (!std::isfinite(v)) Fail(name, "is not a finite number");
    Put(name, v);
  }
  void Field(std::string_view name, std::string& v) override { Put(name, v); }
  void Field(std::string_view name, Vector2& v) override { Put(name, Floats(name, {v.x, v.y})); }
  void Field(std::string_view name, Vector3& v) override { Put(name, Floats(name, {v.x, v.y, v.z})); }
  void Field(std::string_view name, Quaternion& v) override { Put(name, Floats(name, {v.x, v.y, v.z, v.w})); }
  void Field(std::string_view name, Color& v) override { Put(name, Floats(name, {v.r, v.g, v.b, v.a})); }
  void Field(std::string_view name, std::vector<std::string>& v) override { Put(name, v); }
  void Field(std::string_view name, std::vector<float>& v) override {
    json list = json::array();
    for (float f : v) list.push_back(Float(name, f));
    Put(name, std::move(list));
  }
  void Field(std::string_view name, std::vector<int32_t>& v) override { Put(name, v); }
  // A null target and a target missing from the map both become null, the latter with a warning.
  // Destroyed components have no entry in the map, so they count as outside the tree. Only a
  // target that is in the tree but has no path makes the write fail.
  void Field(std::string_view name, ObjectField f) override {
    Object* target = f.get();
    json value = nullptr;
    if (target) {
      auto it = paths_.find(target);
      if (it == paths_.end()) {
        Log::Warning("Template: field " + std::string(name) + " of " + owner_ +
                     " points outside the tree; written as none");
      } else if (!it->second) {
        Fail(name, "points at an object whose path holds \"/\" and cannot be written");
      } else {
        value = {{"ref", *it->second}};
      }
    }
    // The entry is marked as a reference even when its value is null, so a list with empty slots
    // is still recognised by ListLength.
    entries_.push_back({std::string(name), std::move(value), true});
  }
  void Field(std::string_view name, JsonField f) override { Put(name, f.get()); }

  // The "fields" object. A list of references ("list.count", "list[0]", ...) becomes one array.
  json Fields() const {
    json out = json::object();
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      // For "items.count" = 2 followed by "items[0]" and "items[1]", n is 2: the two values are
      // gathered into "items", i moves on by 2, and the loop's own step leaves the last element. A
      // count of 0 gives an empty array.
      if (size_t n = ListLength(i); n != NoList) {
        // 6 is the length of ".count".
        std::string base = e.name.substr(0, e.name.size() - 6);
        json list = json::array();
        for (size_t k = 1; k <= n; ++k) list.push_back(entries_[i + k].value);
        out[base] = std::move(list);
        i += n;
        continue;
      }
      out[e.name] = e.value;
    }
    return out;
  }

 private:
  // One visited field. Entries are kept in visiting order and turned into an object only in
  // Fields(), because a count can be recognised as the head of a list only once the entries after
  // it are known.
  struct Entry {
    std::string name;
    json value;
    bool reference = false;
  };
  static constexpr size_t NoList = static_cast<size_t>(-1);

  // When entry i is "base.count" = n followed by the references "base[0]" .. "base[n-1]": n.
  size_t ListLength(size_t i) const {
    const Entry& e = entries_[i];
    if (e.name.size() <= 6 || !e.name.ends_with(".count") || !e.value.is_number_integer()) return NoList;
    auto count = e.value.get<int64_t>();
    // The count is compared with the number of entries after i, which keeps the loop below inside
    // entries_.
    if (count < 0 || static_cast<size_t>(count) > entries_.size() - i - 1) return NoList;
    std::string base = e.name.substr(0, e.name.size() - 6);
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
      const Entry& element = entries_[i + 1 + k];
      // The elements must be references with consecutive indexes in order. Otherwise the count and
      // the entries after it stay ordinary fields under their own names.
      if (!element.reference || element.name != base + "[" + std::to_string(k) + "]") return NoList;
    }
    return static_cast<size_t>(count);
  }
  template <class T>
  void Put(std::string_view name, T&& value) {
    entries_.push_back({std::string(name), json(std::forward<T>(value)), false});
  }
  json Float(std::string_view name, float v) {
    if (!std::isfinite(v)) {
      Fail(name, "is not a finite number");
      return nullptr;
    }
    return TemplateForm::FloatJson(v);
  }
  json Floats(std::string_view name, std::initializer_list<float> values) {
    json list = json::array();
    for (float v : values) list.push_back(Float(name, v));
    return list;
  }
  void Fail(std::string_view name, const std::string& what) {
    // Only the first failure is kept, so the message names the earliest bad field in listing
    // order.
    if (error.empty()) error = "field " + std::string(name) + " of " + owner_ + " " + what;
  }

  // Held by reference: the map must outlive the visitor and be complete before the first field is
  // visited.
  const PathMap& paths_;
  std::string owner_;
  std::vector<Entry> entries_;
};

// Writes one object and, by recursion, its children. The argument where is a trail of plain names
// used in error messages; it is not a reference path and may be ambiguous.
Result<json> WriteNode(const GameObject& object, const std::string& where, const PathMap& paths) {
  using R = Result<json>;
  json node = {{"name", object.name()},
               {"active", object.activeSelf()},
               {"ui", dynamic_cast<const RectTransform*>(&object.transform()) != nullptr}};

  Transform& transform = object.transform();
  WriteVisitor placement(paths, transform.TypeName());
  transform.Fields(placement);
  if (!placement.error.empty()) return R::Fail("Template: " + where + ": " + placement.error);
  node["transform"] = placement.Fields();

  json components = json::array();
  for (const auto& c : object.components()) {
    // The transform already has its own "transform" entry, so it must not appear a second time
    // among the components.
    if (c.get() == &transform || c->destroyed()) continue;
    const std::string& type = c->TypeName();
    if (!ComponentRegistry::Has(type))
      return R::Fail("Template: " + where + ": component type " + type + " is not registered");
    WriteVisitor fields(paths, type);
    c->Fields(fields);
    if (!fields.error.empty()) return R::Fail("Template: " + where + ": " + fields.error);
    json entry = {{"type", type}};
    // The key is written only for a disabled Behaviour; an enabled one, or a component that is no
    // Behaviour, goes without it.
    if (auto* b = dynamic_cast<const Behaviour*>(c.get()); b && !b->enabled()) entry["enabled"] = false;
    json values = fields.Fields();
    if (!values.empty()) entry["fields"] = std::move(values);
    components.push_back(std::move(entry));
  }
  if (!components.empty()) node["components"] = std::move(components);

  json children = json::array();
  for (int i = 0; i < transform.childCount(); ++i) {
    const GameObject& child = transform.GetChild(i)->gameObject();
    R written = WriteNode(child, where + "/" + child.name(), paths);
    if (!written) return written;
    children.push_back(std::move(*written));
  }
  if (!children.empty()) node["children"] = std::move(children);
  return R::Ok(std::move(node));
}

}  // namespace

Result<json> TemplateWriter::Write(const GameObject& root) {
  PathMap paths;
  // The root starts with an empty path, not nullopt, which would make the whole tree impossible to
  // reference.
  CollectPaths(root, std::string(), paths);
  return WriteNode(root, root.name(), paths);
}

}  // namespace Engine
