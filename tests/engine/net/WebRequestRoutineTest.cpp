// Web requests inside frame routines: the frame loop's transfer phase completes them, and a
// routine that ends while waiting releases its transfer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "engine/net/Gate.h"
#include "engine/net/HttpServer.h"
#include "engine/net/Transport.h"
#include "engine/net/WebRequest.h"
#include "support/EngineFixture.h"

namespace Engine {
namespace {

class Host : public Script {};

// Counts live instances: proves the routine's frame (and the request it owns) is gone.
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

struct Outcome {
  bool finished = false;
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string body;
};

Routine Fetch(std::string url, Outcome& outcome) {
  Counted counted;
  auto request = WebRequest::Get(std::move(url));
  co_await request->Send();
  outcome.finished = true;
  outcome.result = request->result();
  outcome.body = request->data();
}

class WebRequestRoutineTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    server_.http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.http().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      gate_.Pass();
      res.set_content("late", "text/plain");
    });
    server_.Start();
    GameObject& object = GameObject::Create("host");
    object_ = &object;
    host_ = object.AddComponent<Host>();
  }
  void TearDown() override {
    gate_.Open();
    server_.Stop();
    EngineFixture::TearDown();
  }

  // Runs frames (waiting on the transport between them) until `done` holds; a watchdog fails the
  // test after 20 s.
  [[nodiscard]] bool RunFramesUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "watchdog: still waiting after 20 s";
        return false;
      }
      Transport::Instance().Wait(50);
      Application::Step(0.02);
    }
    return true;
  }

  Testing::HttpServer server_;
  Testing::Gate gate_;
  GameObject* object_ = nullptr;
  Host* host_ = nullptr;
};

TEST_F(WebRequestRoutineTest, FrameLoopCompletesTheAwaitedTransfer) {
  Outcome outcome;
  host_->StartCoroutine(Fetch(server_.Url("/hello"), outcome));
  EXPECT_FALSE(outcome.finished) << "a network result never arrives inside the starting call";
  ASSERT_TRUE(RunFramesUntil([&] { return outcome.finished; }));
  EXPECT_EQ(outcome.result, WebRequest::Result::Success);
  EXPECT_EQ(outcome.body, "hello");
  EXPECT_EQ(Counted::alive, 0);
}

TEST_F(WebRequestRoutineTest, LocalFileResultComesAfterTheStartingCallWithinTheFrame) {
  // Started outside a frame: the next frame's transfer poll completes it.
  Outcome outside;
  host_->StartCoroutine(Fetch("/proc/self/cmdline", outside));
  EXPECT_FALSE(outside.finished) << "a local result never arrives inside the starting call";
  Application::Step(0.02);
  EXPECT_TRUE(outside.finished);
  EXPECT_EQ(outside.result, WebRequest::Result::Success);

  // Started from an Update: the same frame, after the call has returned.
  struct Starter : Script {
    Outcome outcome;
    bool finishedInsideTheCall = true;
    bool started = false;
    void Update() override {
      if (std::exchange(started, true)) return;
      StartCoroutine(Fetch("/proc/self/cmdline", outcome));
      finishedInsideTheCall = outcome.finished;
    }
  };
  auto* starter = object_->AddComponent<Starter>();
  Application::Step(0.02);
  EXPECT_FALSE(starter->finishedInsideTheCall);
  EXPECT_TRUE(starter->outcome.finished) << "done within the frame that started it";
}

TEST_F(WebRequestRoutineTest, ARoutineReadsManyLocalFilesInOneFrame) {
  Application::SetBudgetClock([] { return 0.0; });  // a budget that never runs out
  int read = 0;
  bool started = false;
  host_->StartCoroutine([](int& read, bool& started) -> Routine {
    co_await NextFrame{};
    started = true;
    for (int i = 0; i < 500; ++i) {
      auto request = WebRequest::Get("/proc/self/stat");
      co_await request->Send();
      if (request->result() == WebRequest::Result::Success) ++read;
    }
  }(read, started));
  Application::Step(0.02);  // to the first wait's end
  Application::Step(0.02);
  EXPECT_TRUE(started);
  EXPECT_EQ(read, 500) << "each read completes in a late round of the same frame";
}

TEST_F(WebRequestRoutineTest, LocalReadsAfterTheBudgetWaitForTheNextFrame) {
  double now = 0;
  Application::SetBudgetClock([&] { return now; });
  int read = 0;
  host_->StartCoroutine([](int& read, double& now) -> Routine {
    co_await NextFrame{};
    for (int i = 0; i < 3; ++i) {
      auto request = WebRequest::Get("/proc/self/stat");
      co_await request->Send();
      ++read;
      now += 1.0;  // this frame's budget is spent
    }
  }(read, now));
  int frames = 0;
  while (read < 3 && frames < 10) {
    Application::Step(0.02);
    ++frames;
  }
  EXPECT_EQ(read, 3);
  EXPECT_EQ(frames, 3) << "once the budget is spent, a read waits for the next frame's poll";
}

TEST_F(WebRequestRoutineTest, DestroyingTheOwnerWhileWaitingReleasesTheTransfer) {
  size_t before = Transport::Instance().Active();
  Outcome outcome;
  host_->StartCoroutine(Fetch(server_.Url("/hang"), outcome));
  ASSERT_TRUE(RunFramesUntil([&] { return gate_.Arrived() == 1; }));
  EXPECT_EQ(Transport::Instance().Active(), before + 1);
  EXPECT_EQ(Counted::alive, 1);

  DestroyImmediate(*object_);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(Transport::Instance().Active(), before);
  gate_.Open();  // the server answers; nobody is there to hear it
  Application::StepFrames(3, 0.02);
  EXPECT_FALSE(outcome.finished);
}

}  // namespace
}  // namespace Engine
