#pragma once
// What the launch achieved, for the player to report on exit: whether the hot-update module's
// entry point ran, how long the boot took, and why it stopped short otherwise.
// Written by the launcher on the main thread; read by the player after its loop.

#include <cstdint>
#include <string>

#include "engine/platform/Export.h"

struct ORVANE_API LaunchReport {
  bool entryPointRan = false;    // the module's entry point was called and returned
  int64_t entryFrame = 0;        // frame count when it was called
  double entrySeconds = 0;       // wall-clock seconds from the first frame to the call
  double entryReturnedAt = 0;    // system clock (seconds since the epoch) when the call returned
  std::string failure;           // why the launch could not go on; empty while nothing failed
  std::string entryPointError;   // what the entry point threw (its message); empty when it did not
  bool launcherPresent = false;  // the first scene holds a launcher
  uint64_t downloadedBytes = 0;  // bytes of the module download so far (as LoadHotDataDll publishes)
  uint64_t downloadSize = 0;     // bytes the module download takes in all; 0 while none runs
  bool updateTaken = false;      // the update check took a release and that release's module ran
  std::string summary;           // the start's summary line (StartSummary); empty until written

  static LaunchReport& Get();
  // Records a failure that stops the launch (the first one is kept).
  static void Fail(std::string reason);
};
