#pragma once
// A small fixed pool of worker threads for the jobs that must leave the main thread (the
// splash-screen stop, a background file write, a digest or a flush beside a transfer) and for
// the bands of rows of a full-screen pass. Created on first use with as many threads as the
// machine has cores, but no fewer than 2 and no more than 8; joined at exit, after the queued
// jobs have run.
//
//   Task task = ThreadPool::Run([&] { WriteSomething(); });
//   co_await task;              // in a frame routine: resumes once the job has finished
//   task.Wait();                // or block (never from a pool thread that others wait on)
//   if (task.isFaulted()) Log::Error(task.error());
//
// A job that throws ends its task faulted; nothing is raised at the caller. A browser build
// without threads has no workers: Run runs the job before it returns and ThreadCount() is 1.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/AsyncOperation.h"
#include "engine/platform/Export.h"

namespace Engine {

namespace detail {
struct TaskState;
}

// A handle to one job's shared state; copies see the same job. A default-constructed Task
// has no job and counts as done.
class ORVANE_API Task : public AsyncOperation {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState> state);

  // True once the job has finished, successfully or not. Any thread.
  bool isDone() const override;
  // True when the job ended with an exception.
  bool isFaulted() const;
  // The exception's message ("unknown exception" for one that is not a std::exception);
  // empty unless faulted.
  std::string error() const;
  // The exception itself, to rethrow where the caller wants it; empty unless faulted.
  std::exception_ptr exception() const;
  // Blocks until the job has finished. Raises nothing, also for a faulted job.
  void Wait() const;

 private:
  std::shared_ptr<detail::TaskState> state_;
};

class ORVANE_API ThreadPool {
 public:
  // Queues `job` and returns its task at once. Jobs start in the order they were queued.
  static Task Run(std::function<void()> job);
  // Number of worker threads (starts the pool if it is not running yet).
  static int ThreadCount();
};

}  // namespace Engine
