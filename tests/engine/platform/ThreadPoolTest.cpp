#include "engine/platform/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Engine {
namespace {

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

}  // namespace
}  // namespace Engine
