#pragma once
// TemplateWriter: the JSON form of a live scene-object tree (see Template.h), made from the same
// Fields(FieldVisitor&) lists that cloning and template loading use. The publisher and tests make
// templates with it; Template::Instantiate of the result rebuilds the tree.
//
// References that point inside the tree are written as paths; references to objects outside it
// are written as null (logged as a warning), since a template cannot hold them.

#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Result.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API TemplateWriter {
 public:
  // Fails on a component type the registry does not know (the template could not be loaded), a
  // float field that is not finite, or a reference to an object whose name holds "/" (no path
  // can name it).
  static Result<nlohmann::json> Write(const GameObject& root);
};

}  // namespace Engine
