#pragma once
// Engine-internal: the pieces of the template JSON form that reading (Template) and writing
// (TemplateWriter) share — how numbers are written, and how references inside a tree are named.
//
// A reference is {"ref": "<object path>"} for a scene object or {"ref": "<object path>#<Type>"}
// for one of its components. The object path is relative to the template's root: "" is the root,
// "Panel/Logo" walks child names. A part "Name[k]" picks the k-th child (from 0) called Name, and
// "#Type[k]" the k-th component of that type; without "[k]" the first is meant. The writer adds
// "[k]" where the bare name would be ambiguous (a later same-named sibling, an empty name, a name
// that itself ends in "[digits]"). "#Transform" also names a RectTransform. The part after the
// last "#" is the type, so an object whose name holds "#" is written "path#" (an empty type names
// the object itself). Names holding "/" cannot be named.
//
// References in lists of references (Fields.h saves them as "list.count" plus "list[i]") are
// written as one JSON array under "list".

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

class GameObject;
class Object;

namespace TemplateForm {

// The shortest decimal that reads back as the same float (0.1f is written 0.1, not
// 0.10000000149011612). Only for finite values.
ORVANE_API nlohmann::json FloatJson(float value);

// "Name[k]" → ("Name", k); anything else → (part, 0).
struct ORVANE_API IndexedPart {
  std::string name;
  size_t index = 0;
};
ORVANE_API IndexedPart SplitIndexed(std::string_view part);
// The path part for the `index`-th (from 0) item called `name` among its siblings; `later` tells
// whether a later sibling has the same name.
ORVANE_API std::string JoinIndexed(std::string_view name, size_t index, bool later);

// The object or component a reference names inside the tree under `root`, or nullptr.
ORVANE_API Object* Resolve(GameObject& root, std::string_view reference);

// "list[3]" → ("list", 3); nullopt for a name of another shape.
ORVANE_API std::optional<IndexedPart> ListElement(std::string_view fieldName);

}  // namespace TemplateForm
}  // namespace Engine
