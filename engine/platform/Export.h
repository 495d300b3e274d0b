#pragma once
// ORVANE_API: marks a class or function that liborvane.so exports to the player, the tools and
// hot-update modules.
//
//   class ORVANE_API GameObject { ... };
//   ORVANE_API void Run();
//
// liborvane.so is built with default visibility for now, so every symbol is exported and the mark
// changes nothing yet. Once the public headers carry it, the library can be built with hidden
// visibility (cmake -DORVANE_HIDDEN_VISIBILITY=ON), exporting only what is marked.

#define ORVANE_API __attribute__((visibility("default")))
