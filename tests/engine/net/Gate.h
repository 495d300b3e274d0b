#pragma once
// A gate that server handlers wait at until the test opens it, and that counts who arrived.
// Lets a test hold a response back (or forever, until TearDown opens the gate) without sleeping.

#include <condition_variable>
#include <mutex>

namespace Engine::Testing {

class Gate {
 public:
  // Called by a handler: counts the arrival, then blocks until Open().
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

}  // namespace Engine::Testing
