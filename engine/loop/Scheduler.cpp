/*
 * Keeps the started routines and pending delayed calls in one shared state, and implements the
 * Script methods that feed it. Start runs a routine to its first wait; later passes find the
 * innermost awaited routine with Leaf, test it with Ready and resume it through ResumeEntry.
 * Routines that end or are stopped are only marked, and DropFinished removes their entries after
 * the pass, so the list can be walked while routines run. Delayed calls work alike: cancelling
 * marks them, and RunDueDelayedCalls erases them outside its loop. Nothing here takes a lock, so
 * all of it has to run on one thread.
 */
#include "engine/loop/Scheduler.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/GameObject.h"
#include "engine/loop/Application.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

struct SchedulerState {
  std::vector<std::unique_ptr<RoutineEntry>> routines;
  bool routinesFinished = false;
  // Starts at 1 because id 0 is the empty RoutineHandle.
  uint64_t nextId = 1;
  std::vector<DelayedCall> calls;
  bool callsCancelled = false;
  bool targetsGone = false;  // a script with calls in the list went (DropCallsOf)
  std::vector<DelayedCall> callsAdded;  // made while the calls are walked; join after
  bool walkingCalls = false;
};

SchedulerState& S() {
  static SchedulerState state;
  return state;
}

// Follows the child links from the routine that was started to the one at the end of the await
// chain. Only that one has a wait to judge; those above it are in Wait::Child.
Routine::promise_type& Leaf(RoutineEntry& e) {
  Routine::promise_type* p = &e.top.promise();
  while (p->child) p = p->child;
  return *p;
}

// Tells whether the wait recorded in the promise is over. A wait begun in frame 10 with NextFrame
// is not over in frame 10 but is in frame 11, so a routine cannot be resumed twice in one frame by
// that wait. Seconds needs both a later frame and the due time, which makes even WaitForSeconds{0}
// last a frame.
bool Ready(const Routine::promise_type& p) {
  switch (p.wait) {
    case Routine::Wait::None: return true;
    case Routine::Wait::NextFrame: return Time::frameCount() > p.waitFrame;
    case Routine::Wait::Seconds: return Time::frameCount() > p.waitFrame && Time::timeNs() >= p.waitUntilNs;
    case Routine::Wait::Until: return !p.predicate || p.predicate();
    case Routine::Wait::Operation:
      // Done operations awaited in this frame after its budget ran out wait for the next frame.
      if (p.operation && !p.operation->isDone()) return false;
      // An operation awaited in frame 10 and done in that frame resumes at once while budget is
      // left, otherwise in frame 11, whatever the budget is then.
      return Time::frameCount() > p.waitFrame || Application::WithinFrameBudget();
    case Routine::Wait::Child: return false;
  }
  return false;
}

}  // namespace

// Removes the entry from its owner's list. The cleared owner makes a second call return at once,
// which matters because a routine that stops itself passes through here from Stop and again from
// ResumeEntry.
void RoutineScheduler::Detach(RoutineEntry& e) {
  if (!e.owner) return;
  auto& list = e.owner->routines_;
  list.erase(std::remove(list.begin(), list.end(), &e), list.end());
  e.owner = nullptr;
}

// Resumes the innermost routine of the entry and settles the entry afterwards.
void ResumeEntry(RoutineEntry& e, Routine::promise_type& leaf) {
  // While this is set, Stop and DropFinished leave the frame alone: destroying a coroutine that is
  // executing is undefined behaviour.
  e.running = true;
  leaf.wait = Routine::Wait::None;
  Routine::Run(Routine::Handle::from_promise(leaf));
  e.running = false;
  // Only the top frame is looked at from here on. The leaf may have ended during Run and been
  // destroyed along with the Routine that owned it in its parent's frame.
  if (e.top.done()) {
    // An exception from an awaited routine arrives here only if no routine above it caught it,
    // since await_resume rethrows it one level at a time.
    if (auto ex = e.top.promise().exception) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& err) {
        Log::Exception(err, "routine");
      } catch (...) {
        Log::Error("routine: unknown exception");
      }
    }
    e.finished = true;
  }
  if (e.finished) {
    RoutineScheduler::Detach(e);
    S().routinesFinished = true;
  }
}

// ---- routines

RoutineHandle RoutineScheduler::Start(Script& owner, Routine routine) {
  if (!routine.valid()) return {};
  auto entry = std::make_unique<RoutineEntry>();
  entry->top = routine.Release();
  entry->owner = &owner;
  entry->id = S().nextId++;
  // The entry lives on the heap, so this reference survives the list growing when the routine
  // starts others. Both lists must know the entry before the first resume, as the routine may stop
  // itself during it.
  RoutineEntry& e = *entry;
  owner.routines_.push_back(&e);
  S().routines.push_back(std::move(entry));
  ResumeEntry(e, e.top.promise());
  return {e.id};
}

void RoutineScheduler::Stop(RoutineEntry& e) {
  if (e.finished) return;
  // Marked and detached before the frame is destroyed, so that a destructor in the frame that
  // calls Stop again on this entry returns at the first line.
  e.finished = true;
  Detach(e);
  S().routinesFinished = true;
  // A routine that stops itself is destroyed once it has suspended (after its pass).
  if (!e.running && e.top) {
    e.top.destroy();
    // Emptied so that DropFinished does not destroy the frame a second time.
    e.top = {};
  }
}

bool RoutineScheduler::ResumeReady() {
  auto& list = S().routines;
  // The length is fixed before the loop: routines started during the pass join at the end, have
  // already run to their first wait and are not visited until a later pass.
  size_t n = list.size();
  bool resumed = false, awaitingOperation = false;
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry& e = *list[i];
    if (e.finished || !e.top) continue;
    Routine::promise_type& leaf = Leaf(e);
    if (Ready(leaf)) {
      ResumeEntry(e, leaf);
      resumed = true;
    } else if (leaf.wait == Routine::Wait::Operation) {
      awaitingOperation = true;
    }
  }
  DropFinished();
  return resumed && awaitingOperation;
}

bool RoutineScheduler::ResumeCompletedOperations() {
  auto& list = S().routines;
  size_t n = list.size();
  bool resumed = false, awaitingOperation = false;
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry& e = *list[i];
    if (e.finished || !e.top || e.running) continue;
    Routine::promise_type& leaf = Leaf(e);
    if (leaf.wait != Routine::Wait::Operation) continue;
    if (Ready(leaf)) {
      ResumeEntry(e, leaf);
      resumed = true;
    } else {
      awaitingOperation = true;
    }
  }
  DropFinished();
  // If nothing ran, this round completed no operation, so a further one would be pointless; this
  // also ends the rounds once the budget is spent.
  return resumed && awaitingOperation;
}

void RoutineScheduler::DropFinished() {
  auto& list = S().routines;
  if (!S().routinesFinished) return;
  // Lowered before erasing, so that a routine stopped by a frame's destructor raises it again for
  // the next pass. An entry still running is kept, and ResumeEntry raises the flag once that
  // routine has suspended.
  S().routinesFinished = false;
  std::erase_if(list, [](std::unique_ptr<RoutineEntry>& e) {
    if (!e->finished || e->running) return false;
    if (e->top) e->top.destroy();
    return true;
  });
}

size_t RoutineScheduler::count() {
  size_t n = 0;
  for (auto& e : S().routines) n += e->finished ? 0 : 1;
  return n;
}

// ---- delayed calls

void RoutineScheduler::AddDelayedCall(DelayedCall call) {
  // Calls made during the walk are held apart. An operation that invokes itself with zero delay
  // therefore runs again on the next walk instead of extending this one without end, and
  // references into the walked list stay valid.
  if (S().walkingCalls) S().callsAdded.push_back(std::move(call));
  else S().calls.push_back(std::move(call));
}

Script* RoutineScheduler::LiveTarget(const DelayedCall& call) {
  if (call.cancelled) return nullptr;
  Script* target = call.target.Get();
  // The flag rules out a script that can still be reached through its Ref but has already been
  // through its exit step.
  return target && !target->callsDropped_ ? target : nullptr;
}

void RoutineScheduler::DropCallsOf(Script& target) {
  target.callsDropped_ = true;
  S().targetsGone = true;
}

void RoutineScheduler::DropCallsOfGoneTargets() {
  SchedulerState& s = S();
  if (!s.targetsGone) return;
  auto gone = [](const DelayedCall& c) { return LiveTarget(c) == nullptr; };
  std::erase_if(s.calls, gone);
  std::erase_if(s.callsAdded, gone);
  s.targetsGone = false;
  s.callsCancelled = false;  // cancelled ones went too
}

void RoutineScheduler::RunDueDelayedCalls() {
  SchedulerState& s = S();
  // The calls of scripts gone since the last walk (those going during this one wait for the next).
  DropCallsOfGoneTargets();
  // Read once, so every call in this walk is judged against the same moment.
  const int64_t now = Time::timeNs();
  s.walkingCalls = true;
  // Index loop: an operation may cancel calls (which only marks them).
  for (size_t i = 0; i < s.calls.size(); ++i) {
    DelayedCall& call = s.calls[i];
    if (call.cancelled || call.dueNs > now) continue;
    Script* target = LiveTarget(call);
    if (!target) {
      call.cancelled = true;
      s.callsCancelled = true;
      continue;
    }
    // Counted from the due time, not from now, so lateness does not add up: due at 1.0 s with a
    // rate of 0.5 s and run at 1.1 s, it is next due at 1.5 s. A call runs at most once per walk,
    // so missed repeats are caught up on later walks. A zero rate still moves on by 1 ns.
    if (call.rateNs >= 0) call.dueNs += std::max<int64_t>(call.rateNs, 1);
    else {
      // Marked before it runs, so a single call no longer counts as pending inside its own
      // operation, and one that throws is not tried again.
      call.cancelled = true;
      s.callsCancelled = true;
    }
    auto operation = call.operation;  // the call list may grow while it runs
    try {
      operation(*target);
    } catch (const std::exception& e) {
      Log::Exception(e, "Invoke " + s.calls[i].name);
    }
  }
  s.walkingCalls = false;
  if (s.callsCancelled) {
    std::erase_if(s.calls, [](const DelayedCall& c) { return c.cancelled; });
    s.callsCancelled = false;
  }
  for (auto& c : s.callsAdded) s.calls.push_back(std::move(c));
  s.callsAdded.clear();
}

// Entries in the main list are only marked, since this may be called by an operation while that
// list is walked. The added list is not being walked then, so its entries can be erased at once.
void RoutineScheduler::Cancel(const Script* target, const std::string* name) {
  auto cancel = [&](std::vector<DelayedCall>& list) {
    for (auto& c : list) {
      if (c.cancelled || c.target.Get() != target || (name && c.name != *name)) continue;
      c.cancelled = true;
      S().callsCancelled = true;
    }
  };
  cancel(S().calls);
  cancel(S().callsAdded);
  std::erase_if(S().callsAdded, [](const DelayedCall& c) { return c.cancelled; });
}

// Looks in both lists, so a call made earlier in the same walk is already reported.
bool RoutineScheduler::Pending(const Script* target, const std::string* name) {
  auto any = [&](const std::vector<DelayedCall>& list) {
    for (auto& c : list)
      if (LiveTarget(c) == target && (!name || c.name == *name)) return true;
    return false;
  };
  return any(S().calls) || any(S().callsAdded);
}

size_t RoutineScheduler::pendingDelayedCalls() {
  size_t n = 0;
  for (auto& c : S().calls) n += LiveTarget(c) ? 1 : 0;
  for (auto& c : S().callsAdded) n += LiveTarget(c) ? 1 : 0;
  return n;
}

size_t RoutineScheduler::storedDelayedCalls() { return S().calls.size() + S().callsAdded.size(); }

// Drops routines and calls together. The id counter carries on, so a handle from before cannot
// match a routine started later.
void RoutineScheduler::Clear() {
  for (auto& e : S().routines) {
    Detach(*e);
    if (e->top && !e->running) e->top.destroy();
    e->top = {};
  }
  S().routines.clear();
  S().calls.clear();
  S().callsAdded.clear();
  S().routinesFinished = false;
  S().callsCancelled = false;
  S().targetsGone = false;
}

// ---- operations by name

namespace {
struct NamedOperation {
  std::function<bool(Script&)> accepts;
  InvokeTable::Operation operation;
};
// Separate from the page message table: these operations take no text. Created on first use, as
// static initializers elsewhere register into it.
std::multimap<std::string, NamedOperation, std::less<>>& Operations() {
  static std::multimap<std::string, NamedOperation, std::less<>> table;
  return table;
}
}  // namespace

bool InvokeTable::Register(std::string name, std::function<bool(Script&)> accepts, Operation operation) {
  Operations().emplace(std::move(name), NamedOperation{std::move(accepts), std::move(operation)});
  return true;
}

InvokeTable::Operation InvokeTable::Find(Script& script, std::string_view name) {
  auto [first, last] = Operations().equal_range(name);
  // The first registered entry that accepts the script wins.
  for (auto it = first; it != last; ++it)
    if (it->second.accepts(script)) return it->second.operation;
  return {};
}

// ---- Script

Script::~Script() {
  // Normally released in the exit step; this covers a component freed without one.
  StopAllCoroutines();
}

RoutineHandle Script::StartCoroutine(Routine routine) {
  // On refusal the routine is destroyed with the parameter, and since a routine is created
  // suspended, none of its body has run.
  if (destroyed() || !gameObject().activeInHierarchy() || gameObject().dying()) {
    Log::Error("StartCoroutine: " + TypeName() + " on " + gameObject().name() +
               " cannot start a routine while its object is inactive");
    return {};
  }
  return RoutineScheduler::Start(*this, std::move(routine));
}

void Script::StopCoroutine(RoutineHandle handle) {
  for (RoutineEntry* e : routines_) {
    if (e->id == handle.id) {
      // Stop erases the entry from the list being iterated, so the loop must be left right after
      // it.
      RoutineScheduler::Stop(*e);
      return;
    }
  }
}

void Script::StopAllCoroutines() {
  // Taken out of the list all at once, so that stopping each one need not search it (stopping
  // many routines stays linear). Routines started meanwhile (by a frame's destructors) stay.
  std::vector<RoutineEntry*> stopping = std::exchange(routines_, {});
  for (RoutineEntry* e : stopping) e->owner = nullptr;
  for (RoutineEntry* e : stopping) RoutineScheduler::Stop(*e);
}

void Script::OnExitInternal() {
  // Routines go first: a delayed call that a frame's destructor makes here is then dropped by the
  // next line as well.
  StopAllCoroutines();
  RoutineScheduler::DropCallsOf(*this);
}

void Script::Invoke(std::string_view name, float delay) { InvokeRepeating(name, delay, -1.0f); }

void Script::InvokeRepeating(std::string_view name, float delay, float rate) {
  if (callsDropped_) return;  // on its way out: nothing more is called on it
  // Looked up now rather than when due, so an unknown name is reported at the place that asked for
  // it.
  InvokeTable::Operation op = InvokeTable::Find(*this, name);
  if (!op) {
    Log::Error("Invoke: " + TypeName() + " has no operation named " + std::string(name));
    return;
  }
  DelayedCall call;
  call.target = Ref<Script>(this);
  call.name = std::string(name);
  call.operation = std::move(op);
  // A negative delay counts as zero. A delay of 0.5f makes the call due 500,000,000 ns from the
  // current game time.
  call.dueNs = Time::timeNs() + static_cast<int64_t>(static_cast<double>(std::max(delay, 0.0f)) * 1e9);
  // Any negative rate becomes -1, the mark of a single call, which is how Invoke uses this method.
  call.rateNs = rate < 0 ? -1 : static_cast<int64_t>(static_cast<double>(rate) * 1e9);
  RoutineScheduler::AddDelayedCall(std::move(call));
}

void Script::CancelInvoke() { RoutineScheduler::Cancel(this, nullptr); }

void Script::CancelInvoke(std::string_view name) {
  std::string n(name);
  RoutineScheduler::Cancel(this, &n);
}

bool Script::IsInvoking(std::string_view name) const {
  std::string n(name);
  return RoutineScheduler::Pending(this, &n);
}

bool Script::IsInvoking() const { return RoutineScheduler::Pending(this, nullptr); }

}  // namespace Engine
