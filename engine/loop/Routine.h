#pragma once
// Frame routines: C++20 coroutines returning Routine, started on a component with
// StartCoroutine(F()). A routine runs at once up to its first wait, then resumes on later frames:
//
//   co_await NextFrame{};                 the next frame
//   co_await WaitForSeconds{0.1f};        once game time has moved on that far (at least a frame)
//   co_await WaitUntil{[&] { return ready; }};   tested at once, then once per frame
//   co_await request.Send();              any AsyncOperation: a transfer, a bundle load, a task
//   co_await Other();                     another routine: it runs at once; this one waits for it
//
// A Routine owns its frame (move-only; destroying it destroys the frame and its locals). The
// scheduler owns started routines; the component that started them owns their lifetime: when it
// is destroyed (or its object deactivated) their frames are destroyed, and RAII in those frames
// releases what they hold. An operation that is already done lets the routine continue at once
// while the frame's time budget lasts, so walking many local files costs few frames.
// An exception leaving a routine ends it (and the routines awaiting it) and is logged.

#include <exception>
#include <functional>

#include "engine/platform/AsyncOperation.h"
#include "engine/loop/Coro.h"
#include "engine/platform/Export.h"

namespace Engine {

struct NextFrame {};
struct ORVANE_API WaitForSeconds {
  float seconds = 0;
};
struct ORVANE_API WaitUntil {
  std::function<bool()> predicate;
};

class ORVANE_API Routine {
 public:
  struct promise_type;
  using Handle = coro::coroutine_handle<promise_type>;

  enum class Wait { None, NextFrame, Seconds, Until, Operation, Child };

  struct promise_type {
    Wait wait = Wait::None;
    int64_t waitFrame = 0;          // frame in which the wait began
    int64_t waitUntilNs = 0;        // Seconds: game time to reach
    std::function<bool()> predicate;
    const AsyncOperation* operation = nullptr;
    promise_type* child = nullptr;  // the routine this one awaits
    coro::coroutine_handle<> continuation;  // the routine awaiting this one
    std::exception_ptr exception;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      void await_suspend(Handle h) noexcept {
        if (h.promise().continuation) PendingResume() = h.promise().continuation;
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }

    struct SimpleAwaiter {
      bool ready;
      bool await_ready() const noexcept { return ready; }
      void await_suspend(coro::coroutine_handle<>) const noexcept {}
      void await_resume() const noexcept {}
    };
    SimpleAwaiter await_transform(NextFrame);
    SimpleAwaiter await_transform(WaitForSeconds w);
    SimpleAwaiter await_transform(WaitUntil w);
    SimpleAwaiter await_transform(const AsyncOperation& op);
    // co_await on a Routine (temporary or named) uses the Routine's own awaiter.
    Routine&& await_transform(Routine&& r) { return static_cast<Routine&&>(r); }
    Routine& await_transform(Routine& r) { return r; }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }

  // Awaiting a routine from another routine: it starts at once; the caller resumes when it ends.
  bool await_ready() const noexcept { return done(); }
  void await_suspend(Handle parent) noexcept;
  void await_resume();

  // Resumes `h` and whatever it hands control to (an awaited routine starting, a finished routine's
  // caller), one after another on this stack frame: chains of any depth need no stack of their own.
  static void Run(coro::coroutine_handle<> h);
  // The routine to resume next, set by the awaiters above and taken by Run.
  static coro::coroutine_handle<>& PendingResume();

  // For the scheduler: gives up ownership of the frame.
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

}  // namespace Engine
