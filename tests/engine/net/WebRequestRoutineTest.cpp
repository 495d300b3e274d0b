// Web requests inside frame routines: the frame loop's transfer phase completes them, and a
// routine that ends while waiting releases its transfer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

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

TEST_F(WebRequestRoutineTest, LocalFileLetsTheRoutineContinueAtOnce) {
  Outcome outcome;
  host_->StartCoroutine(Fetch("/proc/self/cmdline", outcome));
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.result, WebRequest::Result::Success);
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
