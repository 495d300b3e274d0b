/*
 * Implements the waits of a frame routine and the hand-over between routines that await each
 * other. Each await_transform here records in the promise what has to hold before the routine is
 * resumed; returning true instead skips the suspension. Awaiting a routine links the two promises
 * and leaves the child's handle in PendingResume, where Run picks it up.
 */
#include "engine/loop/Routine.h"

#include "engine/loop/Application.h"
#include "engine/loop/Time.h"

namespace Engine {

Routine::promise_type::SimpleAwaiter Routine::promise_type::await_transform(NextFrame) {
  wait = Wait::NextFrame;
  waitFrame = Time::frameCount();
  return {false};
}

Routine::promise_type::SimpleAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  wait = Wait::Seconds;
  waitFrame = Time::frameCount();
  // Widened to double before scaling, as a float is too coarse for nanosecond counts; 1.5f adds
  // 1,500,000,000.
  waitUntilNs = Time::timeNs() + static_cast<int64_t>(static_cast<double>(w.seconds) * 1e9);
  return {false};
}

Routine::promise_type::SimpleAwaiter Routine::promise_type::await_transform(WaitUntil w) {
  if (!w.predicate || w.predicate()) {
    wait = Wait::None;
    return {true};
  }
  wait = Wait::Until;
  predicate = std::move(w.predicate);
  return {false};
}

Routine::promise_type::SimpleAwaiter Routine::promise_type::await_transform(const AsyncOperation& op) {
  if (op.isDone() && Application::WithinFrameBudget()) {
    wait = Wait::None;
    return {true};
  }
  wait = Wait::Operation;
  waitFrame = Time::frameCount();
  // Only the address is kept, so the operation must outlive the wait.
  operation = &op;
  return {false};
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = other.handle_;
    other.handle_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void Routine::await_suspend(Handle parent) noexcept {
  promise_type& p = parent.promise();
  p.wait = Wait::Child;
  p.child = &handle_.promise();
  handle_.promise().continuation = parent;
  PendingResume() = handle_;  // the awaited routine starts now, from Run's loop
}

coro::coroutine_handle<>& Routine::PendingResume() {
  thread_local coro::coroutine_handle<> next;
  return next;
}

void Routine::Run(coro::coroutine_handle<> h) {
  h.resume();
  while (auto next = PendingResume()) {
    // Cleared before resuming, because the resumed routine may leave its own successor here.
    PendingResume() = {};
    next.resume();
  }
}

void Routine::await_resume() {
  if (!handle_) return;
  promise_type& child = handle_.promise();
  // A child that was already done when awaited has no continuation, as await_suspend never ran.
  // The unlinking comes before the rethrow, so a parent that catches the exception and waits again
  // is found as the innermost routine.
  if (child.continuation) {
    auto parent = Handle::from_address(child.continuation.address());
    parent.promise().child = nullptr;
    parent.promise().wait = Wait::None;
  }
  if (child.exception) std::rethrow_exception(child.exception);
}

}  // namespace Engine
