// The hot-update module the launcher tests hand over to: assembly "HotUpdate", static Entry.Run.
// Run logs one line that the tests read back through the engine's log (the module reaches it
// through liborvane.so): the payload of each metadata image as the runtime holds it when the
// entry point runs, and the runtime's accepted images in their order. It then reports ready to the
// launcher, unless the environment holds TEST_ENTRY_NOT_READY (a module that never starts well);
// with TEST_ENTRY_THROWS it throws that text instead, and with TEST_ENTRY_THROWS_ONCE it throws
// that text once (the variable goes), so that the module run in its place starts well.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/code/MetadataRuntime.h"
#include "engine/code/ModuleApi.h"
#include "engine/platform/Log.h"
#include "launcher/boot/LoadHotDataDll.h"

struct Entry {
  static void Run() {
    std::string line = "TestEntry.Run";
    for (const char* image : {"mscorlib.dll", "System.dll", "System.Core.dll"}) {
      const std::vector<uint8_t>* payload = Engine::MetadataRuntime::Instance().Find(image);
      line += std::string(" ") + image + "=" + (payload ? std::string(payload->begin(), payload->end()) : "-");
    }
    line += " loaded=";
    bool first = true;
    for (const std::string& name : Engine::LoadedMetadata()) {
      line += (first ? "" : ",") + name;
      first = false;
    }
    Engine::Log::Info(line);
    if (const char* message = std::getenv("TEST_ENTRY_THROWS")) throw std::runtime_error(message);
    if (const char* once = std::getenv("TEST_ENTRY_THROWS_ONCE")) {
      const std::string message = once;
      ::unsetenv("TEST_ENTRY_THROWS_ONCE");
      throw std::runtime_error(message);
    }
    if (!std::getenv("TEST_ENTRY_NOT_READY")) LoadHotDataDll::MarkReady();
  }
};

ORVANE_MODULE("HotUpdate")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
