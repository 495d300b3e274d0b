/*
 * Gives each object its instance id and liveness record, and turns C++ type names into readable
 * ones.
 */
#include "engine/core/Object.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>

namespace Engine {
namespace {
// Starts at 1, which leaves 0 unused; atomic, so objects made on different threads get different
// ids.
std::atomic<int32_t> nextInstanceId{1};
}

Object::Object(std::string name)
    : liveness_(std::allocate_shared<Liveness>(ObjectMemory::Allocator<Liveness>())),
      instanceId_(nextInstanceId++),
      name_(std::move(name)) {
  liveness_->object = this;
}

// Refs share the Liveness record, which outlives the object and tells them it is gone.
Object::~Object() { MarkDestroyed(); }

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && text ? text : type.name();
  // __cxa_demangle allocates with malloc; freeing null after a failure does nothing.
  std::free(text);
  return result;
}

// Arguments are cut before the scope, since they may contain "::" themselves:
// "Game::Box<Game::Item>" becomes "Game::Box", then "Box".
std::string SimpleName(std::string_view name) {
  // Drop template arguments: everything from the first '<' at nesting depth 0.
  size_t angle = name.find('<');
  if (angle != std::string_view::npos) name = name.substr(0, angle);
  size_t colon = name.rfind("::");
  if (colon != std::string_view::npos) name = name.substr(colon + 2);
  return std::string(name);
}

}  // namespace Engine
