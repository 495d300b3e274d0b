#pragma once
// Reading a loaded module's registration table (ModuleApi.h), shared by the loaders of each
// platform (ModuleLoader.cpp: memfd + dlopen; ModuleLoaderWasm.cpp: WebAssembly side modules).

#include <memory>
#include <string>

#include "engine/code/Module.h"
#include "engine/code/ModuleApi.h"

namespace Engine {

// Copies the table into a new Module in `out`; an error text ("ModuleLoader: ...") when the
// table is malformed, "" otherwise.
std::string ReadModuleTable(const OrvaneModuleTable& table, std::unique_ptr<Module>& out);

}  // namespace Engine
