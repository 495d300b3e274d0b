#pragma once
// Saved fields. Each component type lists its fields once, in Fields(FieldVisitor&):
//
//   void Fields(FieldVisitor& v) override {
//     Behaviour::Fields(v);           // when the base has fields
//     v.Field("speed", speed);
//     v.Field("target", target);      // Ref<GameObject> or Ref<SomeComponent>
//     v.HiddenField("table", table);  // saved, but left out of the property listing
//   }
//
// That one list serves cloning (Instantiate copies fields and remaps references that point inside
// the cloned tree), loading templates from bundles, and saving hidden fields.
//
// The component registry maps a type's simple name to a factory, so templates and clones can make
// components by name: ORVANE_REGISTER_COMPONENT(MyType) in the type's .cpp.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

// A reference field, type-erased: read the object it points at, or point it at another one
// (refused, returning false, when the object is not of the field's type).
struct ORVANE_API ObjectField {
  std::function<Object*()> get;
  std::function<bool(Object*)> set;
};

// A field of a type the visitor has no kind for (records, lists of records): it goes through JSON.
struct ORVANE_API JsonField {
  std::function<nlohmann::json()> get;
  std::function<bool(const nlohmann::json&)> set;  // false when the JSON does not fit
};

class ORVANE_API FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Field(std::string_view name, bool& value) = 0;
  virtual void Field(std::string_view name, int32_t& value) = 0;
  virtual void Field(std::string_view name, float& value) = 0;
  virtual void Field(std::string_view name, double& value) = 0;
  virtual void Field(std::string_view name, std::string& value) = 0;
  virtual void Field(std::string_view name, Vector2& value) = 0;
  virtual void Field(std::string_view name, Vector3& value) = 0;
  virtual void Field(std::string_view name, Quaternion& value) = 0;
  virtual void Field(std::string_view name, Color& value) = 0;
  virtual void Field(std::string_view name, std::vector<std::string>& value) = 0;
  virtual void Field(std::string_view name, std::vector<float>& value) = 0;
  virtual void Field(std::string_view name, std::vector<int32_t>& value) = 0;
  virtual void Field(std::string_view name, ObjectField value) = 0;
  virtual void Field(std::string_view name, JsonField value) = 0;

  template <class T>
  void Field(std::string_view name, Ref<T>& ref) {
    Field(name, ObjectField{[&ref]() -> Object* { return ref.Get(); },
                            [&ref](Object* o) {
                              if (!o) { ref = nullptr; return true; }
                              T* t = dynamic_cast<T*>(o);
                              if (!t) return false;
                              ref = Ref<T>(t);
                              return true;
                            }});
  }
  template <class T>
  void Field(std::string_view name, std::vector<Ref<T>>& refs);
  // Enumerations are saved as their integer value.
  template <class E>
    requires std::is_enum_v<E>
  void Field(std::string_view name, E& value) {
    int32_t v = static_cast<int32_t>(value);
    Field(name, v);
    value = static_cast<E>(v);
  }

  // A field that is saved and cloned like any other but is not an editable property: the
  // property listing (VisibleFieldNames) leaves it out. Every other visitor sees a plain Field.
  template <class T>
  void HiddenField(std::string_view name, T& value) {
    struct Mark {
      int& depth;
      explicit Mark(int& d) : depth(d) { ++depth; }
      ~Mark() { --depth; }
    } mark(hiddenDepth_);
    Field(name, value);
  }

 protected:
  // True while the fields being visited were listed through HiddenField.
  bool hidden() const { return hiddenDepth_ > 0; }

 private:
  int hiddenDepth_ = 0;
};

// The names of the component's editable properties, in its listing order: every field of
// Fields(FieldVisitor&) except those listed through HiddenField. A list of references appears as
// its elements' fields ("items.count", "items[0]", ...), as it is saved.
ORVANE_API std::vector<std::string> VisibleFieldNames(Component& component);

class ORVANE_API ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  // Registers T under its simple name; later registrations of the same name replace earlier ones.
  template <class T>
  static bool Register() {
    return Register(SimpleTypeName<T>(), [] { return std::unique_ptr<Component>(Behaviour::WithHooks(new T())); });
  }
  static bool Register(const std::string& name, Factory factory);
  // A new component of that type, or nullptr when no type of that name is registered.
  static std::unique_ptr<Component> Create(std::string_view name);
  static bool Has(std::string_view name);
};

// Deep copy of `original` with its subtree, components and saved fields. References that point
// inside the copied tree are remapped to the copies; others are kept. The copy is named
// original name + "(Clone)". Under `parent` it keeps the original's local placement; at the root
// it takes the original's world placement. Its components wake (Awake, OnEnable) only once the
// whole copy is made and its fields are set.
// Throws std::runtime_error naming the type when a component's type is not registered; nothing
// of the copy is left then.
ORVANE_API GameObject& Instantiate(const GameObject& original, Transform* parent = nullptr);
template <class T>
  requires std::is_base_of_v<Component, T>
T& Instantiate(const T& original, Transform* parent = nullptr) {
  GameObject& copy = Instantiate(original.gameObject(), parent);
  // The copy's component at the same place as the original's.
  const auto& from = original.gameObject().components();
  for (size_t i = 0; i < from.size(); ++i)
    if (from[i].get() == &original) return static_cast<T&>(*copy.components()[i]);
  throw std::logic_error("Instantiate: component not on its object");
}

}  // namespace Engine

#define ORVANE_REGISTER_COMPONENT_CONCAT2(a, b) a##b
#define ORVANE_REGISTER_COMPONENT_CONCAT(a, b) ORVANE_REGISTER_COMPONENT_CONCAT2(a, b)
// Registers a component type with the registry at static initialisation (use in its .cpp).
#define ORVANE_REGISTER_COMPONENT(Type)                                                       \
  static const bool ORVANE_REGISTER_COMPONENT_CONCAT(orvaneRegistered_, __LINE__) [[maybe_unused]] = \
      ::Engine::ComponentRegistry::Register<Type>()

template <class T>
void Engine::FieldVisitor::Field(std::string_view name, std::vector<Ref<T>>& refs) {
  // Saved as a count plus one reference field per element ("name[0]", "name[1]", ...).
  int32_t count = static_cast<int32_t>(refs.size());
  Field(std::string(name) + ".count", count);
  if (count < 0) count = 0;
  refs.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) Field(std::string(name) + "[" + std::to_string(i) + "]", refs[i]);
}
