// The browser build's module loader: a hot-update module is a WebAssembly side module
// (emscripten's SIDE_MODULE, made by orvane_add_module with the browser preset), loaded into the
// page's main module with emscripten's dlopen from the bytes it is given. The bytes are checked
// to be a side module (the wasm header, then the "dylink.0" section a side module opens with),
// written to a file of the in-memory file system outside the data folders under a name of the
// loader's own (no name from outside), opened with RTLD_NOW | RTLD_LOCAL and removed again: the
// module lives in memory from then on. Its table function must be the module's own export.
//
// The compile is synchronous, on the page's main thread (Chromium allows that for modules of up
// to 8 MB; a larger one fails to load with the browser's reason).
#ifdef __EMSCRIPTEN__

#include "engine/code/ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/code/detail/ModuleTable.h"

namespace Engine {
namespace {

ModuleLoader::Result Failure(std::string error) { return {nullptr, std::move(error)}; }

// Reads an unsigned LEB128 number at `at`; false when the bytes end first.
bool ReadLeb(std::span<const uint8_t> bytes, size_t& at, uint32_t& value) {
  value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at >= bytes.size()) return false;
    uint8_t b = bytes[at++];
    value |= static_cast<uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// "" when the bytes open as a side module; why not otherwise.
std::string SideModuleProblem(std::span<const uint8_t> bytes) {
  static constexpr uint8_t Header[] = {0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() < sizeof Header || std::memcmp(bytes.data(), Header, sizeof Header) != 0) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0)
      return "an ELF shared library, not a WebAssembly side module";
    return "not a WebAssembly module";
  }
  size_t at = sizeof Header;
  uint32_t size = 0, nameLength = 0;
  if (at >= bytes.size() || bytes[at++] != 0) return "not a WebAssembly side module (no dylink section)";
  if (!ReadLeb(bytes, at, size) || size > bytes.size() - at || !ReadLeb(bytes, at, nameLength) ||
      nameLength > bytes.size() - at)
    return "truncated module image";
  std::string_view name(reinterpret_cast<const char*>(bytes.data() + at), nameLength);
  if (name != "dylink.0" && name != "dylink") return "not a WebAssembly side module (no dylink section)";
  return {};
}

}  // namespace

ModuleLoader& ModuleLoader::Instance() {
  static NativeModuleLoader loader;
  return loader;
}

ModuleLoader::Result NativeModuleLoader::Load(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Failure("ModuleLoader: empty module image");
  if (std::string problem = SideModuleProblem(bytes); !problem.empty()) return Failure("ModuleLoader: " + problem);

  static int loaded = 0;
  const std::string path = "/tmp/orvane-module-" + std::to_string(++loaded) + ".wasm";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Failure("ModuleLoader: cannot write the module image: " + std::string(std::strerror(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    ::unlink(path.c_str());
    return Failure("ModuleLoader: cannot write the module image");
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::unlink(path.c_str());
  if (!handle) {
    const char* why = ::dlerror();
    return Failure(std::string("ModuleLoader: dlopen failed: ") + (why ? why : "unknown error"));
  }
  // dlsym on a handle looks only at that module's own exports.
  auto tableFunction = reinterpret_cast<ModuleTableFunction>(::dlsym(handle, ModuleTableSymbol));
  const OrvaneModuleTable* table = tableFunction ? tableFunction() : nullptr;
  // A side module cannot be unloaded: a refused one stays in memory, unused.
  if (!table) return Failure("ModuleLoader: no module table");
  std::unique_ptr<Module> module;
  if (std::string error = ReadModuleTable(*table, module); !error.empty()) return Failure(std::move(error));
  modules_.push_back(std::move(module));
  return {modules_.back().get(), {}};
}

}  // namespace Engine

#endif  // __EMSCRIPTEN__
