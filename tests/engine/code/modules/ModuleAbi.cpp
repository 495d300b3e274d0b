// A module built for another ABI version (the build defines ORVANE_MODULE_ABI_VERSION=3). It is
// also linked so that it cannot be unloaded, as many C++ libraries cannot.
#include "engine/code/ModuleApi.h"

struct Entry {
  static void Run() {}
};

ORVANE_MODULE("FutureModule")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
