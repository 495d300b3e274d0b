#pragma once
// The simple name of a type: its class name without namespace or template arguments
// ("Orvane::HttpTool" -> "HttpTool"). Used for object names and the component registry.

#include <string>
#include <string_view>
#include <typeinfo>

#include "engine/platform/Export.h"

namespace Engine {

// Demangled full name of a type_info ("Orvane::HttpTool").
ORVANE_API std::string DemangledName(const std::type_info& type);
// Strips namespaces and template arguments from a demangled name.
ORVANE_API std::string SimpleName(std::string_view demangled);

template <class T>
const std::string& SimpleTypeName() {
  static const std::string name = SimpleName(DemangledName(typeid(T)));
  return name;
}

}  // namespace Engine
