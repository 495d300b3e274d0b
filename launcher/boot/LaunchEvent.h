#pragma once
// LaunchEvent: a rollback or a set-aside module, as the launcher records it with its cause in its
// record (launcher-state.json) and publishes it to the module (LoadHotDataDll::launchEvents), which
// may report it: so a studio can tell a bad release (many installs set it aside) from a bad
// device (one does).

#include <cstdint>
#include <string>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API LaunchEvent {
  int64_t time = 0;     // seconds since 1970 UTC, the device's clock, when it happened
  std::string kind;     // "set aside": a module not run again; "rollback": a release left for an older one
  std::string version;  // the release it concerns ("" when unknown)
  std::string md5;      // the module bundle's MD5, for "set aside" ("" otherwise)
  std::string cause;    // why ("Entry.Run threw: ...", "the rollout of 1.0.2 is at 5 %", ...)

  template <class M>
  void Map(M& m) {
    m("time", time);
    m("kind", kind);
    m("version", version);
    m("md5", md5);
    m("cause", cause);
  }
};

}  // namespace Orvane
