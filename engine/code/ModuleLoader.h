#pragma once
// Loads hot-update modules from their bytes and keeps the list of loaded modules.
//
//   ModuleLoader::Result loaded = ModuleLoader::Instance().Load(bytes);
//   if (!loaded) Log::Error(loaded.error);        // "ModuleLoader: dlopen failed: ..."
//   const Module* hot = ModuleLoader::Instance().Find("HotUpdate");
//
// The real loader (NativeModuleLoader) never trusts a file name from outside: it writes the
// bytes into an anonymous in-memory file (memfd) and opens that with dlopen through
// "/proc/self/fd/N" (RTLD_NOW | RTLD_LOCAL, so modules do not see each other's symbols), then
// reads the table the module exports (see ModuleApi.h). Modules are never unloaded; a Module
// stays valid as long as its loader. Main thread only.
//
// The browser build's NativeModuleLoader loads WebAssembly side modules (ModuleLoaderWasm.cpp).
//
// Loading an image runs its static initialisers before its table can be checked: only images
// that came through a verified download may be loaded.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code/Module.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API ModuleLoader {
 public:
  // The outcome of a load: the module, or nullptr and an error text naming the loader.
  struct Result {
    const Module* module = nullptr;  // owned by the loader
    std::string error;               // empty on success
    explicit operator bool() const { return module != nullptr; }
  };

  virtual ~ModuleLoader() = default;

  // Loads a module image. A module whose name is already loaded is loaded again as a separate
  // module (callers that want one copy look it up with Find first). Failures: an empty image,
  // bytes dlopen refuses, no module table, another ABI version, a table without assembly name,
  // a method registered twice.
  virtual Result Load(std::span<const uint8_t> bytes) = 0;
  // Every loaded module, in load order.
  virtual std::vector<const Module*> LoadedModules() const = 0;
  // The first loaded module whose simple name is exactly `simpleName`, or nullptr.
  virtual const Module* Find(std::string_view simpleName) const = 0;

  // The process's loader: a NativeModuleLoader made on first use, living for the app.
  static ModuleLoader& Instance();
};

// memfd + dlopen. Each instance keeps its own list (tests make their own).
class ORVANE_API NativeModuleLoader final : public ModuleLoader {
 public:
  NativeModuleLoader() = default;
  NativeModuleLoader(const NativeModuleLoader&) = delete;
  NativeModuleLoader& operator=(const NativeModuleLoader&) = delete;
  // Forgets the list; the loaded code and its in-memory files stay for the life of the process.
  ~NativeModuleLoader() override = default;

  Result Load(std::span<const uint8_t> bytes) override;
  std::vector<const Module*> LoadedModules() const override;
  const Module* Find(std::string_view simpleName) const override;

 private:
  std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace Engine
