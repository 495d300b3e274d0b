// The second file of the test module: registers into the same table as ModuleA.cpp.
#include "engine/code/ModuleApi.h"

struct Math {
  static int Add(int a, int b) { return a + b; }
};

namespace {
Engine::ModuleValue Version(const Engine::ModuleArgs&) { return 7; }
}  // namespace

ORVANE_STATIC_METHOD("Math", "Add", &Math::Add)
ORVANE_STATIC_METHOD("Entry", "Version", &Version)
