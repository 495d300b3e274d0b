// A second module with a type and method of the same names as the first one's.
#include <string>

#include "engine/code/ModuleApi.h"

struct Entry {
  static std::string Name() { return "OtherModule entry"; }
};

ORVANE_MODULE("OtherModule")
ORVANE_STATIC_METHOD("Entry", "Name", &Entry::Name)
