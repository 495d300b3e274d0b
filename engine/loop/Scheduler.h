#pragma once
// Engine-internal: the store of started routines and pending delayed calls, walked by the frame
// loop. Scene code uses Script; tests may read the counts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/loop/Routine.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Engine {

struct ORVANE_API RoutineEntry {
  Routine::Handle top;
  Script* owner = nullptr;  // cleared when the owner goes
  uint64_t id = 0;
  bool running = false;
  bool finished = false;    // ended, stopped or its owner gone; destroyed after the pass
};

struct ORVANE_API DelayedCall {
  Ref<Script> target;
  std::string name;
  InvokeTable::Operation operation;
  int64_t dueNs = 0;
  int64_t rateNs = -1;  // < 0: once
  bool cancelled = false;
};

class ORVANE_API RoutineScheduler {
 public:
  static RoutineHandle Start(Script& owner, Routine routine);
  static void Stop(RoutineEntry& entry);
  // The frame's "resume routines whose wait is over" phase. True when a further round may resume
  // more: a routine ran and another still awaits an operation (which the one that ran may have
  // completed, say through a callback, after the other was passed over).
  static bool ResumeReady();
  // A further round of that phase for routines awaiting an operation that is now done (and only
  // those: other waits are judged once per frame). True as for ResumeReady.
  static bool ResumeCompletedOperations();
  static size_t count();

  static void AddDelayedCall(DelayedCall call);
  static void RunDueDelayedCalls();
  // Cancels the target's calls (all of them, or those of one name).
  static void Cancel(const Script* target, const std::string* name);
  // The calls of a script on its way out count as cancelled from now on, and leave the list at
  // its next walk, with those of every other script gone meanwhile: a frame destroying many
  // scripts walks the list once, not once per script.
  static void DropCallsOf(Script& target);
  static bool Pending(const Script* target, const std::string* name);
  static size_t pendingDelayedCalls();
  // Every call the list holds, those cancelled or of scripts gone included until they leave it.
  static size_t storedDelayedCalls();

  static void Clear();

 private:
  static void Detach(RoutineEntry& entry);
  // The script the call is for, while the call still counts; nullptr when it does not.
  static Script* LiveTarget(const DelayedCall& call);
  static void DropCallsOfGoneTargets();
  static void DropFinished();
  friend void ResumeEntry(RoutineEntry&, Routine::promise_type&);
};

}  // namespace Engine
