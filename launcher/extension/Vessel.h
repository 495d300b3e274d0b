#pragma once
// Vessel: a saved table of named references to engine objects (scene objects, components,
// assets), for components of the game code to derive from. It does nothing by itself.
//
// `names[i]` names the object `values[i]`. Both arrays are saved with the scene object (and so
// with templates, bundles and clones) but are not editable properties, so derived components
// fill them (Set) and read them (Find).
//
// Vessel lives in libVessel.so, apart from liborvane.so; the library registers the component
// when it is loaded, so load it before a template that holds a Vessel is made live.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Extension {

class ORVANE_API Vessel : public Engine::Script {
 public:
  Vessel();

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // The object of the first entry named `name`; nullptr when there is none, its object is gone,
  // or (typed form) it is not a T. Entries beyond the shorter of the two arrays are ignored.
  Engine::Object* Find(std::string_view name) const;
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(Find(name));
  }
  // Points the first entry named `name` at `value`, or adds the entry at the end.
  void Set(std::string_view name, Engine::Object* value);

  std::vector<std::string> names;
  std::vector<Engine::Ref<Engine::Object>> values;
};

}  // namespace Extension
