/*
 * Checks where a log line goes: sinks get lines from any thread as a LogEntry, while message
 * listeners get text, context and type for main-thread lines. Captured hooks up both for the
 * length of a test and collects what arrives. Log's state is static, so whatever a test sets has
 * to be undone.
 */
#include "engine/platform/Log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Engine {
namespace {

// The callbacks hold this, so a Captured must stay where it was built. The constructing thread is
// marked as the main one, which decides what reaches notified. The destructor unhooks both
// callbacks before the vectors they fill are destroyed.
struct Captured {
  std::vector<LogEntry> sunk;
  std::vector<std::tuple<std::string, std::string, LogType>> notified;
  int sink = 0, listener = 0;
  Captured() {
    Log::MarkMainThread();
    Log::SetStderr(false);
    sink = Log::AddSink([this](const LogEntry& e) { sunk.push_back(e); });
    listener = Log::AddMessageListener([this](const std::string& m, const std::string& s, LogType t) {
      notified.emplace_back(m, s, t);
    });
  }
  ~Captured() {
    Log::RemoveSink(sink);
    Log::RemoveMessageListener(listener);
    Log::SetStderr(true);
  }
};

TEST(LogTest, EachLevelReachesSinksAndTheMainThreadNotificationWithItsType) {
  Captured c;
  Log::Info("GetInitInfo:http://x");
  Log::Warning("careful");
  Log::Error("error json");
  Log::Assert("broken promise");
  Log::Exception(std::runtime_error("boom"), "Update of X");
  ASSERT_EQ(c.notified.size(), 5u);
  EXPECT_EQ(c.notified[0], std::make_tuple(std::string("GetInitInfo:http://x"), std::string(), LogType::Log));
  EXPECT_EQ(std::get<2>(c.notified[1]), LogType::Warning);
  EXPECT_EQ(std::get<2>(c.notified[2]), LogType::Error);
  EXPECT_EQ(std::get<2>(c.notified[3]), LogType::Assert);
  EXPECT_EQ(c.notified[4], std::make_tuple(std::string("boom"), std::string("Update of X"), LogType::Exception));
  ASSERT_EQ(c.sunk.size(), 5u);
  EXPECT_TRUE(c.sunk[0].mainThread);
}

TEST(LogTest, LinesFromOtherThreadsGoToSinksButNotToTheNotification) {
  Captured c;
  // Joining at once means the worker has finished with the sink before sunk is read.
  std::thread([] { Log::Warning("from a worker"); }).join();
  ASSERT_EQ(c.sunk.size(), 1u);
  EXPECT_EQ(c.sunk[0].message, "from a worker");
  EXPECT_FALSE(c.sunk[0].mainThread);
  EXPECT_TRUE(c.notified.empty());
}

TEST(LogTest, FrameNumberComesFromTheFrameSource) {
  Captured c;
  Log::SetFrameSource([] { return int64_t{42}; });
  Log::Info("x");
  // An empty function takes the source away again, as the destructor of Captured does not.
  Log::SetFrameSource({});
  ASSERT_EQ(c.sunk.size(), 1u);
  EXPECT_EQ(c.sunk[0].frame, 42);
}

}  // namespace
}  // namespace Engine
