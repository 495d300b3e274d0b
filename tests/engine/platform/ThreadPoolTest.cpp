#include "engine/platform/ThreadPool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include "support/TargetCommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Engine {
namespace {

// Restricts this process to `count` of the cores in `all`, then exits with 0 when the pool has
// as many threads as that allows (no fewer than 2) and, on one core, ForEach runs every part on
// the calling thread; else with 1.
[[noreturn]] void ExitWithPoolSizeOnCores(const cpu_set_t& all, int count) {
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    ++taken;
  }
  if (::sched_setaffinity(0, sizeof some, &some) != 0) std::_Exit(2);
  if (ThreadPool::ThreadCount() != std::max(count, 2)) std::_Exit(1);
  std::atomic<int> elsewhere{0};
  const std::thread::id caller = std::this_thread::get_id();
  ThreadPool::ForEach(8, [&](size_t part) {
    if (std::this_thread::get_id() != caller) ++elsewhere;
    // The caller's first part gives way for a while, so that a helper, were one asked, would
    // take the next parts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (part == 0 && elsewhere == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  std::_Exit(count == 1 && elsewhere != 0 ? 1 : 0);
}

// The pool is sized from the cores the process may run on, not from all the machine's: run in
// a fresh copy of this test program (the pool is made once a process), restricted to a few cores.
TEST(ThreadPoolDeathTest, TakesAsManyThreadsAsTheProcessHasCoresToRunOn) {
  // Under an emulator the program cannot start itself again (the kernel has no binfmt for it), so
  // the copy is a fork; the pool is still fresh there, since death tests run before all others.
  GTEST_FLAG_SET(death_test_style, TestSupport::UnderEmulator() ? "fast" : "threadsafe");
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = std::min(CPU_COUNT(&all), 3);
  EXPECT_EXIT(ExitWithPoolSizeOnCores(all, allowed), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitWithPoolSizeOnCores(all, 1), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPool, RunsTheJobOnAWorkerAndReportsDone) {
  std::thread::id worker;
  int value = 0;
  Task task = ThreadPool::Run([&] {
    worker = std::this_thread::get_id();
    value = 42;
  });
  task.Wait();
  EXPECT_TRUE(task.isDone());
  EXPECT_FALSE(task.isFaulted());
  EXPECT_EQ(task.error(), "");
  EXPECT_EQ(task.exception(), nullptr);
  EXPECT_EQ(value, 42);
  EXPECT_NE(worker, std::this_thread::get_id());

  const AsyncOperation& operation = task;  // what a frame routine waits on
  EXPECT_TRUE(operation.isDone());
}

TEST(ThreadPool, ThrowingJobEndsFaultedWithoutRaising) {
  Task task = ThreadPool::Run([] {
    throw std::filesystem::filesystem_error("disk gone", std::make_error_code(std::errc::io_error));
  });
  EXPECT_NO_THROW(task.Wait());
  EXPECT_TRUE(task.isDone());
  EXPECT_TRUE(task.isFaulted());
  EXPECT_NE(task.error().find("disk gone"), std::string::npos);
  EXPECT_THROW(std::rethrow_exception(task.exception()), std::filesystem::filesystem_error);

  Task odd = ThreadPool::Run([] { throw 7; });
  odd.Wait();
  EXPECT_TRUE(odd.isFaulted());
  EXPECT_EQ(odd.error(), "unknown exception");
}

TEST(ThreadPool, ManyTasksAllRunOnceOnAFewThreads) {
  EXPECT_GE(ThreadPool::ThreadCount(), 2);
  EXPECT_LE(ThreadPool::ThreadCount(), 8);

  constexpr int Count = 2000;
  std::atomic<int> runs{0};
  std::vector<Task> tasks;
  for (int i = 0; i < Count; ++i) tasks.push_back(ThreadPool::Run([&] { ++runs; }));
  for (const Task& t : tasks) t.Wait();
  EXPECT_EQ(runs.load(), Count);
  for (const Task& t : tasks) EXPECT_TRUE(t.isDone() && !t.isFaulted());
}

TEST(ThreadPool, CopiesShareTheJobAndAnEmptyTaskIsDone) {
  std::atomic<bool> ran{false};
  Task original = ThreadPool::Run([&] { ran = true; });
  Task copy = original;
  copy.Wait();
  EXPECT_TRUE(original.isDone());
  EXPECT_TRUE(ran);

  Task empty;
  EXPECT_TRUE(empty.isDone());
  EXPECT_FALSE(empty.isFaulted());
  empty.Wait();
}

TEST(ThreadPoolForEach, RunsEveryPartOnceAndRethrowsTheFirstFailureAfterAll) {
  constexpr size_t Count = 500;
  std::vector<std::atomic<int>> runs(Count);
  ThreadPool::ForEach(Count, [&](size_t i) { ++runs[i]; });
  for (size_t i = 0; i < Count; ++i) ASSERT_EQ(runs[i].load(), 1) << "part " << i;

  std::atomic<int> over{0};
  EXPECT_THROW(ThreadPool::ForEach(Count,
                                   [&](size_t i) {
                                     ++over;
                                     if (i % 100 == 7) throw std::runtime_error("part failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(over.load(), static_cast<int>(Count)) << "the other parts still ran";
  ThreadPool::ForEach(0, [](size_t) { ADD_FAILURE() << "no part to run"; });
}

// Holds `count` pool threads until released, so that the pool has no free thread.
class BusyPool {
 public:
  explicit BusyPool(int count) : started_(count) {
    for (int i = 0; i < count; ++i)
      held_.push_back(ThreadPool::Run([this] {
        started_.count_down();
        release_.wait();
      }));
    started_.wait();
  }
  ~BusyPool() {
    promise_.set_value();
    for (const Task& t : held_) t.Wait();
  }

 private:
  std::latch started_;
  std::promise<void> promise_;
  std::shared_future<void> release_ = promise_.get_future().share();
  std::vector<Task> held_;
};

TEST(ThreadPoolForEach, CompletesOnTheCallerWhenEveryPoolThreadIsBusy) {
  BusyPool busy(ThreadPool::ThreadCount());
  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(16);
  ThreadPool::ForEach(ranOn.size(), [&](size_t i) { ranOn[i] = std::this_thread::get_id(); });
  for (auto id : ranOn) EXPECT_EQ(id, caller);
}

TEST(ThreadPoolForEach, CompletesWhenCalledFromAPoolThread) {
  BusyPool busy(ThreadPool::ThreadCount() - 1);  // the last free thread runs the caller
  std::promise<int> sum;
  auto result = sum.get_future();
  Task outer = ThreadPool::Run([&] {
    std::atomic<int> total{0};
    ThreadPool::ForEach(40, [&](size_t i) { total += static_cast<int>(i); });
    sum.set_value(total.load());
  });
  // A watchdog, not a timing: a deadlock fails here instead of hanging the run.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(result.get(), 40 * 39 / 2);
  outer.Wait();
}

}  // namespace
}  // namespace Engine
