/*
 * Delivers a text from the hosting page to the components that registered an operation under the
 * given name. Registrations fill one table; SendMessage looks up the object and asks Find for a
 * match on each of its scripts. The matches are collected first and called afterwards, each inside
 * its own try block.
 */
#include "engine/loop/PageMessage.h"

#include <exception>
#include <map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/platform/Log.h"

namespace Engine {

namespace {
struct NamedOperation {
  std::function<bool(Script&)> accepts;
  PageMessageTable::Operation operation;
};
// Built on first use, so registrations made by other files' static initializers work in any order.
// Several types may share a name, hence the multimap.
std::multimap<std::string, NamedOperation, std::less<>>& Operations() {
  static std::multimap<std::string, NamedOperation, std::less<>> table;
  return table;
}
}  // namespace

bool PageMessageTable::Register(std::string name, std::function<bool(Script&)> accepts, Operation operation) {
  Operations().emplace(std::move(name), NamedOperation{std::move(accepts), std::move(operation)});
  return true;
}

PageMessageTable::Operation PageMessageTable::Find(Script& script, std::string_view name) {
  auto [first, last] = Operations().equal_range(name);
  // Equal keys keep their insertion order, so where a base and a derived type both accept the
  // script, the entry registered first wins.
  for (auto it = first; it != last; ++it)
    if (it->second.accepts(script)) return it->second.operation;
  return {};
}

bool SendMessage(std::string_view objectName, std::string_view methodName, const std::string& text) {
  GameObject* object = GameObject::Find(objectName);
  if (!object || !object->activeInHierarchy()) {
    Log::Error("SendMessage: no active object named " + std::string(objectName) + " for " + std::string(methodName));
    return false;
  }
  // The targets are chosen first: an operation may add or destroy components while it runs.
  std::vector<std::pair<Ref<Script>, PageMessageTable::Operation>> targets;
  for (const auto& component : object->components()) {
    auto* script = dynamic_cast<Script*>(component.get());
    if (!script || script->destroyed()) continue;
    if (auto operation = PageMessageTable::Find(*script, methodName)) targets.emplace_back(Ref<Script>(script), operation);
  }
  if (targets.empty()) {
    Log::Error("SendMessage: " + std::string(objectName) + " has no page message " + std::string(methodName));
    return false;
  }
  for (auto& [target, operation] : targets) {
    // Tested again because an operation called earlier in this loop may have destroyed the
    // component.
    if (!target) continue;
    try {
      operation(*target, text);
    } catch (const std::exception& e) {
      Log::Exception(e, "SendMessage " + std::string(methodName) + " to " + std::string(objectName));
    }
  }
  // Also true when an operation threw: the result says that targets were found, not that they
  // succeeded.
  return true;
}

}  // namespace Engine
