#include "engine/platform/ThreadPool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Engine {
namespace {
// A browser build without threads runs each job at once, on the thread that queues it.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool HasThreads = false;
#else
constexpr bool HasThreads = true;
#endif
}  // namespace

namespace detail {

enum class TaskStatus { Running, Succeeded, Faulted };

struct TaskState {
  std::function<void()> job;
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<TaskStatus> status{TaskStatus::Running};
  std::string error;            // written before status leaves Running
  std::exception_ptr exception;  // likewise
};

}  // namespace detail

namespace {

using detail::TaskState;
using detail::TaskStatus;

void Execute(TaskState& state) {
  TaskStatus result = TaskStatus::Succeeded;
  try {
    state.job();
  } catch (const std::exception& e) {
    result = TaskStatus::Faulted;
    state.error = e.what();
    state.exception = std::current_exception();
  } catch (...) {
    result = TaskStatus::Faulted;
    state.error = "unknown exception";
    state.exception = std::current_exception();
  }
  state.job = nullptr;  // release what the job captured as soon as it is over
  {
    std::lock_guard lock(state.mutex);
    state.status.store(result, std::memory_order_release);
  }
  state.done.notify_all();
}

// The cores this process may run on (a CPU mask set by taskset or a container counts): more
// threads than that would only take turns on them.
unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

class Pool {
 public:
  // `first`, when given, is queued before the threads are made: the first thread takes it at
  // once instead of after all of them have been started (a fraction of a millisecond each).
  Pool(const std::shared_ptr<TaskState>& first, bool& queued) {
    if (first) {
      queue_.push_back(first);
      queued = true;
    }
    cores_ = std::max(UsableCores(), 1u);
    unsigned count = std::clamp(cores_, 2u, 8u);
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  }

  // At exit: the queued jobs still run, then the threads end and are joined.
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Push(std::shared_ptr<TaskState> state) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(state));
    }
    wake_.notify_one();
  }

  int Size() const { return static_cast<int>(workers_.size()); }
  unsigned Cores() const { return cores_; }

 private:
  void Work() {
    for (;;) {
      std::shared_ptr<TaskState> state;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to run
        state = std::move(queue_.front());
        queue_.pop_front();
      }
      Execute(*state);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TaskState>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  unsigned cores_ = 1;  // that the process may run on
};

// The pool, made at the first call; `first` goes in with it when this call makes it (`queued`).
Pool& ThePool(const std::shared_ptr<TaskState>& first, bool& queued) {
  static Pool pool(first, queued);
  return pool;
}

// One ForEach call's parts, shared with the pool jobs that help with them. A job that starts
// after every part has been taken (the pool was busy) finds nothing to do and never touches
// `job`, which lives on the caller's stack only until the call returns.
struct Parts {
  Parts(size_t n, const std::function<void(size_t)>* j) : count(n), job(j) {}

  void Take() {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      std::exception_ptr failed;
      try {
        (*job)(i);
      } catch (...) {
        failed = std::current_exception();
      }
      std::lock_guard lock(mutex);
      if (failed && !error) error = failed;
      if (++finished == count) done.notify_all();
    }
  }

  const size_t count;
  const std::function<void(size_t)>* const job;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable done;
  size_t finished = 0;       // parts over; under mutex
  std::exception_ptr error;  // the first part's exception; under mutex
};

}  // namespace

Task::Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

bool Task::isDone() const {
  return !state_ || state_->status.load(std::memory_order_acquire) != TaskStatus::Running;
}

bool Task::isFaulted() const {
  return state_ && state_->status.load(std::memory_order_acquire) == TaskStatus::Faulted;
}

std::string Task::error() const { return isFaulted() ? state_->error : std::string(); }

std::exception_ptr Task::exception() const { return isFaulted() ? state_->exception : nullptr; }

void Task::Wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [this] {
    return state_->status.load(std::memory_order_acquire) != TaskStatus::Running;
  });
}

Task ThreadPool::Run(std::function<void()> job) {
  auto state = std::make_shared<TaskState>();
  if (!job) {
    state->status.store(TaskStatus::Succeeded, std::memory_order_release);
    return Task(std::move(state));
  }
  state->job = std::move(job);
  if constexpr (!HasThreads) {
    Execute(*state);
    return Task(std::move(state));
  }
  bool queued = false;
  Pool& pool = ThePool(state, queued);
  if (!queued) pool.Push(state);
  return Task(std::move(state));
}

int ThreadPool::ThreadCount() {
  if constexpr (!HasThreads) return 1;
  bool queued = false;
  return ThePool(nullptr, queued).Size();
}

int ThreadPool::Cores() {
  if constexpr (!HasThreads) return 1;
  bool queued = false;
  return static_cast<int>(ThePool(nullptr, queued).Cores());
}

void ThreadPool::ForEach(size_t count, const std::function<void(size_t)>& job) {
  if (count == 0) return;
  auto parts = std::make_shared<Parts>(count, &job);
  if constexpr (HasThreads) {
    // Helpers beyond the cores but one (the caller's) would only take turns with it.
    bool queued = false;
    const Pool& pool = ThePool(nullptr, queued);
    const size_t helpers =
        std::min({count - 1, static_cast<size_t>(pool.Size()), static_cast<size_t>(pool.Cores() - 1)});
    for (size_t i = 0; i < helpers; ++i) Run([parts] { parts->Take(); });
  }
  parts->Take();
  std::unique_lock lock(parts->mutex);
  parts->done.wait(lock, [&parts] { return parts->finished == parts->count; });
  if (parts->error) std::rethrow_exception(parts->error);
}

}  // namespace Engine
