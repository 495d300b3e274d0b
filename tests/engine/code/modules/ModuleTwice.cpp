// A module that registers one method name twice.
#include "engine/code/ModuleApi.h"

struct Entry {
  static void Run() {}
  static void RunToo() {}
};

ORVANE_MODULE("TwiceModule")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::RunToo)
