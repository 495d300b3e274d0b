#include "engine/code/detail/ModuleTable.h"

namespace Engine {

// Copies the table into a Module; an error text when the table is malformed.
std::string ReadModuleTable(const OrvaneModuleTable& table, std::unique_ptr<Module>& out) {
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

}  // namespace Engine
