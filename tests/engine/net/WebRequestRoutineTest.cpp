// Web requests inside frame routines: the frame loop's transfer phase completes them, and a
// routine that ends while waiting releases its transfer.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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
  // Within the frame only while its budget lasts: a budget that never runs out, so a slow
  // machine does not move the result to the next frame.
  Application::SetBudgetClock([] { return 0.0; });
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

// A server on one kept-open connection that writes each answer itself, then counts it: once the
// count moves, the answer's bytes are in the client's socket (the count waits for the client's
// acknowledgement, so a busy machine's late delivery cannot make the test flaky).
class KeepAliveServer {
 public:
  KeepAliveServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("KeepAliveServer: cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~KeepAliveServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (connection_ >= 0) ::close(connection_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hello"; }
  int Answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  // Blocks until `count` answers are written; false after 10 s.
  bool WaitForAnswers(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answered_ >= count; });
  }

 private:
  void Serve() {
    int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    connection_ = c;
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(c, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
        pending.erase(0, end + 4);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        if (::write(c, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
        // Counted once the client's side has taken the bytes in (nothing left unacknowledged).
        for (int unacknowledged = 1; unacknowledged > 0;) {
          if (::ioctl(c, SIOCOUTQ, &unacknowledged) != 0) return;
          if (unacknowledged > 0) std::this_thread::yield();
        }
        std::lock_guard lock(mutex_);
        ++answered_;
        changed_.notify_all();
      }
    }
  }

  int listener_ = -1;
  std::atomic<int> connection_{-1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int answered_ = 0;
};

// A request sent from a routine on an open connection is on the wire before any poll, and the
// poll between the frame's resume rounds completes it: its routine goes on in the same frame while
// the budget lasts, and in the next frame once it is spent. A second routine, resumed after the
// sender, holds the frame until the server has written its answer, so the answer is there for the
// late poll.
TEST_F(WebRequestRoutineTest, AnswerArrivingDuringTheRoutinesResumesItsRoutineInTheFrameWithinTheBudget) {
  KeepAliveServer server;
  Outcome warm;  // opens the connection the requests below reuse
  host_->StartCoroutine(Fetch(server.Url(), warm));
  ASSERT_TRUE(RunFramesUntil([&] { return warm.finished; }));
  double now = 0;
  Application::SetBudgetClock([&] { return now; });
  for (const bool budgetSpent : {false, true}) {
    SCOPED_TRACE(budgetSpent ? "budget spent" : "budget left");
    const int expected = server.Answered() + 1;
    int64_t sentIn = -1, doneIn = -1;
    bool answerSeen = false;
    host_->StartCoroutine([](std::string url, int64_t& sentIn, int64_t& doneIn) -> Routine {
      co_await NextFrame{};
      auto request = WebRequest::Get(std::move(url));
      sentIn = Time::frameCount();
      co_await request->Send();
      doneIn = request->result() == WebRequest::Result::Success ? Time::frameCount() : -2;
    }(server.Url(), sentIn, doneIn));
    host_->StartCoroutine([](KeepAliveServer& server, int expected, bool& seen, double& now, bool spend) -> Routine {
      co_await NextFrame{};
      seen = server.WaitForAnswers(expected);  // no poll runs meanwhile: the request left inside Send
      // The answer is in the socket; on a busy machine curl may see it readable a moment later.
      // Wait for that activity (bounded), as a frame would spend its time, without reading it.
      Transport::Instance().Wait(20);
      if (spend) now += 1.0;
    }(server, expected, answerSeen, now, budgetSpent));
    Application::Step(0.02);
    ASSERT_TRUE(answerSeen) << "the server never had the request while the frame ran";
    ASSERT_GT(sentIn, 0);
    if (!budgetSpent) {
      EXPECT_EQ(doneIn, sentIn) << "the late poll completes it in the frame that sent it";
    } else {
      EXPECT_EQ(doneIn, -1) << "no late round once the budget is spent";
      Application::Step(0.02);
      EXPECT_EQ(doneIn, sentIn + 1) << "the next frame's transfer phase completes it";
    }
  }
}

}  // namespace
}  // namespace Engine
