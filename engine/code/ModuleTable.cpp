#include "engine/code/detail/ModuleTable.h"

#include "engine/code/ModuleLoader.h"

namespace Engine {

// Copies the table into a Module; an error text when the table is of another ABI or malformed.
std::string ReadModuleTable(const OrvaneModuleTable& table, std::unique_ptr<Module>& out) {
  // Checked first: the rest of a table of another ABI may be laid out otherwise.
  if (table.abiVersion != ModuleAbiVersion)
    return "ModuleLoader: ABI " + std::to_string(table.abiVersion) + " not supported (expects " +
           std::to_string(ModuleAbiVersion) + ")";
  if (!table.assemblyName || !*table.assemblyName)
    return "ModuleLoader: module table has no assembly name";
  auto module = std::make_unique<Module>(table.assemblyName);
  if (table.methodCount > 0 && !table.methods)
    return "ModuleLoader: module table of " + module->Name() + " has no methods";
  for (size_t i = 0; i < table.methodCount; ++i) {
    const OrvaneModuleMethod& entry = table.methods[i];
    if (!entry.typeName || !*entry.typeName || !entry.methodName || !*entry.methodName ||
        !entry.invoke)
      return "ModuleLoader: method " + std::to_string(i + 1) + " of " + module->Name() +
             " has no type, name or code";
    Module::Type& type = module->AddType(entry.typeName);
    if (type.FindMethod(entry.methodName))
      return "ModuleLoader: method " + type.Name() + "." + entry.methodName +
             " registered twice in " + module->Name();
    type.AddMethod(Module::Method(entry.methodName, entry));
  }
  out = std::move(module);
  return {};
}

std::vector<const Module*> NativeModuleLoader::LoadedModules() const {
  std::vector<const Module*> list;
  list.reserve(modules_.size());
  for (const auto& module : modules_) list.push_back(module.get());
  return list;
}

const Module* NativeModuleLoader::Find(std::string_view simpleName) const {
  for (const auto& module : modules_)
    if (module->Name() == simpleName) return module.get();
  return nullptr;
}

}  // namespace Engine
