#include "engine/code/ModuleLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/code/detail/ModuleTable.h"

namespace Engine {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

ModuleLoader::Result Failure(std::string error) { return {nullptr, std::move(error)}; }

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

// dlopen maps an object's segments straight from the file and crashes (SIGBUS) on a segment
// that the file does not hold, so an image of this platform's ELF class is checked to hold
// every segment its headers name. Other bytes are left for dlopen to refuse.
bool HoldsEverySegment(std::span<const uint8_t> bytes) {
  using Header = ElfW(Ehdr);
  using Segment = ElfW(Phdr);
  if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return true;
  if (bytes[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return true;
  if (bytes.size() < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_phentsize != sizeof(Segment)) return true;  // dlopen refuses it
  if (header.e_phoff > bytes.size() ||
      (bytes.size() - header.e_phoff) / sizeof(Segment) < header.e_phnum)
    return false;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Segment segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Segment), sizeof segment);
    if (segment.p_offset > bytes.size() || bytes.size() - segment.p_offset < segment.p_filesz)
      return false;
  }
  return true;
}

// The table function, only when the module itself defines it (dlsym on a handle also searches
// the module's dependencies, liborvane.so among them).
ModuleTableFunction OwnTableFunction(void* handle) {
  void* symbol = ::dlsym(handle, ModuleTableSymbol);
  if (!symbol) return nullptr;
  link_map* map = nullptr;
  Dl_info info{};
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  if (::dladdr(symbol, &info) == 0 || !info.dli_fname) return nullptr;
  if (std::strcmp(info.dli_fname, map->l_name) != 0) return nullptr;
  return reinterpret_cast<ModuleTableFunction>(symbol);
}

// Gives back an image that was opened but refused. Its in-memory file is closed only when the
// image is really gone: while an object opened as "/proc/self/fd/N" stays loaded (some objects
// cannot be unloaded), dlopen would hand it out again for any later file that gets number N.
void Refuse(void* handle, int fd, const std::string& path) {
  ::dlclose(handle);
  if (void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(still);
    return;  // keep fd open for the life of the process
  }
  ::close(fd);
}

}  // namespace

ModuleLoader& ModuleLoader::Instance() {
  static NativeModuleLoader loader;
  return loader;
}

ModuleLoader::Result NativeModuleLoader::Load(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Failure("ModuleLoader: empty module image");
  if (!HoldsEverySegment(bytes)) return Failure("ModuleLoader: truncated module image");

  int fd = ::memfd_create("orvane-module", MFD_CLOEXEC);
  if (fd < 0) return Failure("ModuleLoader: memfd_create failed: " + ErrnoText());
  if (!WriteAll(fd, bytes)) {
    std::string error = "ModuleLoader: writing the module image failed: " + ErrnoText();
    ::close(fd);
    return Failure(std::move(error));
  }

  // The in-memory file stays open as long as the module is loaded: dlopen knows a loaded object
  // by the name it was opened under, so the number N must not be reused by a later load.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    ::close(fd);
    return Failure(std::string("ModuleLoader: dlopen failed: ") + (why ? why : "unknown error"));
  }

  ModuleTableFunction tableFunction = OwnTableFunction(handle);
  const OrvaneModuleTable* table = tableFunction ? tableFunction() : nullptr;
  if (!table) {
    Refuse(handle, fd, path);
    return Failure("ModuleLoader: no module table");
  }
  std::unique_ptr<Module> module;
  if (std::string error = ReadModuleTable(*table, module); !error.empty()) {
    Refuse(handle, fd, path);
    return Failure(std::move(error));
  }

  modules_.push_back(std::move(module));
  return {modules_.back().get(), {}};
}

}  // namespace Engine
