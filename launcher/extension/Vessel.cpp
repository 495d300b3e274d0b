#include "launcher/extension/Vessel.h"

#include <algorithm>

namespace Extension {

ORVANE_REGISTER_COMPONENT(Vessel);

Vessel::Vessel() = default;

void Vessel::Fields(Engine::FieldVisitor& v) {
  Script::Fields(v);
  v.HiddenField("names", names);
  v.HiddenField("values", values);
}

Engine::Object* Vessel::Find(std::string_view name) const {
  const size_t paired = std::min(names.size(), values.size());
  for (size_t i = 0; i < paired; ++i)
    if (names[i] == name) return values[i].Get();
  return nullptr;
}

void Vessel::Set(std::string_view name, Engine::Object* value) {
  // A table read from data may have arrays of different lengths; pair them up before adding.
  values.resize(names.size());
  auto it = std::find(names.begin(), names.end(), name);
  if (it != names.end()) {
    values[static_cast<size_t>(it - names.begin())] = value;
    return;
  }
  names.emplace_back(name);
  values.emplace_back(value);
}

}  // namespace Extension
