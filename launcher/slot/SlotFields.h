#pragma once
// Saved-field helpers of the reel kit: a curve shared by reference, and a list of small records
// whose members include references (so that cloning remaps them like any other reference).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Fields.h"
#include "engine/data/JsonRecord.h"

namespace Orvane {

// A curve held by std::shared_ptr as a saved field: JSON null for none, else the curve's JSON
// form. Reading makes a new curve, so a clone gets a curve of its own with the same keys.
inline Engine::JsonField SharedCurveField(std::shared_ptr<Engine::AnimationCurve>& curve) {
  return Engine::JsonField{[&curve]() -> nlohmann::json {
                             if (!curve) return nullptr;
                             return Engine::ToJsonValue(*curve);
                           },
                           [&curve](const nlohmann::json& value) {
                             if (value.is_null()) {
                               curve = nullptr;
                               return true;
                             }
                             Engine::AnimationCurve read;
                             if (!Engine::FromJsonValue(value, read)) return false;
                             curve = std::make_shared<Engine::AnimationCurve>(std::move(read));
                             return true;
                           }};
}

// A list of records saved as "name.count" and, per element, "name[i].<member>" through
// `members(visitor, prefix, record)`, as lists of references are.
template <class Record, class Members>
void RecordListField(Engine::FieldVisitor& v, std::string_view name, std::vector<Record>& list, Members members) {
  int32_t count = static_cast<int32_t>(list.size());
  v.Field(std::string(name) + ".count", count);
  if (count < 0) count = 0;
  list.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    members(v, std::string(name) + "[" + std::to_string(i) + "].", list[static_cast<size_t>(i)]);
}

}  // namespace Orvane
