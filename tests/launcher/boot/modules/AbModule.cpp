// A further module, loaded from an asset bundle by name; Entry.Ping logs that it was called.
#include "engine/code/ModuleApi.h"
#include "engine/platform/Log.h"

struct Entry {
  static void Ping() { Engine::Log::Info("AbModule.Ping"); }
};

ORVANE_MODULE("AbModule")
ORVANE_STATIC_METHOD("Entry", "Ping", &Entry::Ping)
