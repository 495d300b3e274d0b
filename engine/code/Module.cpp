/*
 * Finds and calls the registered methods of a module. Lookups scan the vectors in order for an
 * exact name and return the first match; InvokeStatic chains them, type first and then method, and
 * turns a null result into an exception.
 */
#include "engine/code/Module.h"

#include <stdexcept>

namespace Engine {

Module::Method::Method(std::string name, const OrvaneModuleMethod& entry)
    : name_(std::move(name)), entry_(entry) {}

ModuleValue Module::Method::Invoke(const ModuleArgs& args) const {
  // The function receives its own table entry along with the arguments, here the copy held by this
  // Method.
  return entry_.invoke(entry_, args);
}

const Module::Method* Module::Type::FindMethod(std::string_view name) const {
  for (const Method& method : methods_)
    if (method.Name() == name) return &method;
  return nullptr;
}

const Module::Type* Module::FindType(std::string_view name) const {
  for (const Type& type : types_)
    if (type.Name() == name) return &type;
  return nullptr;
}

Module::Type& Module::AddType(std::string name) {
  for (Type& type : types_)
    if (type.Name() == name) return type;
  // The reference is good only until another type is added, because growing types_ may move its
  // elements.
  return types_.emplace_back(std::move(name));
}

ModuleValue InvokeStatic(const Module& module, std::string_view type, std::string_view method,
                         const ModuleArgs& args) {
  const Module::Type* found = module.FindType(type);
  if (!found)
    throw std::runtime_error("ModuleLoader: type " + std::string(type) + " not found in " +
                             module.Name());
  const Module::Method* call = found->FindMethod(method);
  if (!call)
    throw std::runtime_error("ModuleLoader: method " + std::string(type) + "." +
                             std::string(method) + " not found in " + module.Name());
  return call->Invoke(args);
}

}  // namespace Engine
