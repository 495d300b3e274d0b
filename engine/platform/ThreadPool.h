#pragma once
// A small fixed pool of worker threads for the jobs that must leave the main thread (the
// splash-screen stop, a background file write, a digest or a flush beside a transfer) and for
// the bands of rows of a full-screen pass. Created on first use with as many threads as the
// process has cores to run on (its CPU mask), but no fewer than 2 and no more than 8; joined at
// exit, after the queued jobs have run.
//
//   Task task = ThreadPool::Run([&] { WriteSomething(); });
//   co_await task;              // in a frame routine: resumes once the job has finished
//   task.Wait();                // or block (never from a pool thread that others wait on)
//   if (task.isFaulted()) Log::Error(task.error());
//
// A job that throws ends its task faulted; nothing is raised at the caller. A browser build
// without threads has no workers: Run runs the job before it returns and ThreadCount() is 1.
//
// ForEach splits one piece of work into numbered parts run side by side, the caller taking
// parts too:
//
//   ThreadPool::ForEach(chunks.size(), [&](size_t i) { Parse(chunks[i]); });

#include <cstddef>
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
  // Cores the process may run on (its CPU mask); 1 in a build without threads.
  static int Cores();
  // Runs job(0) .. job(count - 1), each once, on the calling thread and on pool threads that are
  // free (no more of them than the process has other cores to run on), and returns when all
  // have finished. The caller takes parts itself and waits only for
  // parts another thread has already started, so it also completes when the pool is busy or when
  // it is called from a pool thread. When jobs throw, the first exception caught is rethrown here
  // once all parts are over. Without threads the caller runs every part in order.
  static void ForEach(size_t count, const std::function<void(size_t)>& job);
};

}  // namespace Engine
