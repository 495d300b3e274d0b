#pragma once
// StartSummary: the one line each start ends its update check with, so that a failed update is
// never silent. It says what was asked, what came of it (the release taken, or why none was)
// and which module ran:
//
//   update check: asked http://cdn/ClientUpdate for channel 3 on Android: took 1.0.2; ran the
//     downloaded hotupdatedll of 1.0.2 (MD5 1a2b3c4d)
//   update check: asked http://cdn/ClientUpdate for channel 3 on Android: no update: 404 at
//     http://cdn/ClientUpdate/version/Android/version.txt for platform Android; ran the package's
//     hotupdatedll of 1.0.0 (MD5 5e6f7a8b)
//
// Information level when the check took a release and its module runs; warning level when the
// update failed (no release taken, or its module not downloaded); error level when no module ran.
// Requests asked again are counted, not repeated. Written by the launcher on the main thread.

#include <cstdint>
#include <string>

#include "engine/platform/Log.h"

namespace Orvane {

struct StartSummary {
  std::string asked;           // "asked BASE for channel C on PLATFORM"; "" before the check starts
  bool checked = false;        // the update check ended
  bool taken = false;          // it took a release (a signed manifest)
  std::string version;         // the release taken
  std::string rollout;         // "outside the rollout of 1.0.2 at 10 %", where a rollout was met
  bool moduleWanted = false;   // the release's module is not the one in use: it is downloaded
  bool contentOnly = false;    // code updates are off: the package's module runs whatever the release
  std::string cause;           // why no release was taken
  int32_t retries = 0;         // requests of the check asked again after failing to arrive
  std::string downloadError;   // why the release's module was not downloaded
  std::string moduleNote;      // what happened to a module that was passed over this start

  // The check took a release and the module that runs is that release's.
  bool UpdateTaken(bool ranDownloaded) const { return taken && (!moduleWanted || ranDownloaded); }
  // The line, for `ran` (what ModuleFetch::Describe says of the module that ran) or, when no
  // module ran, `failure`.
  std::string Line(const std::string& ran, const std::string& failure) const;
  // Its level (see above).
  Engine::LogType Level(bool ranDownloaded, bool moduleRan) const;
};

}  // namespace Orvane
