#pragma once
// ORVANE_API marks what liborvane.so exports: the public classes and functions that the player,
// the tools and hot-update modules call. Everything else in the library is hidden.

#define ORVANE_API __attribute__((visibility("default")))
