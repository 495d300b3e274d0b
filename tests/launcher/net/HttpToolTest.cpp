/*
 * Exercises HttpTool's GETs, POSTs and URL encoding against an HTTP server that the fixture runs
 * inside the test process. A test issues a request, then steps frames until an Answer or a
 * captured string shows that a callback has run. A GET gets its pair of callbacks as arguments,
 * while a POST reports through the tool's own netHttpPostContent and httpError, which must be set
 * before the call. Two gates hold chosen server answers back, so a test decides what is still in
 * flight when it makes its checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <utility>

#include "engine/net/WebRequest.h"
#include "launcher/net/HttpTool.h"
#include "support/EngineFixture.h"
#include "support/RunFrames.h"
#include "support/TempFolder.h"
#include "../../engine/net/Gate.h"
#include "../../engine/net/HttpServer.h"

using namespace Engine;
using Orvane::HttpTool;

namespace {

// What one GET's callbacks recorded. arrived is kept apart from text and ok because an empty text
// or a false ok can also be a real result, so neither can say whether a callback has run.
struct Answer {
  int32_t id = 0;
  std::string text;
  bool ok = false;
  bool arrived = false;
};

class HttpToolTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The routes are registered before Start, so they are all in place when the first request
    // comes in.
    server.http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server.http().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/plain");
    });
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("secret body of the 404 page", "text/plain");
    });
    // /slow and /held block in their handler until the test opens the gate. The moment of the
    // answer is then decided by the test and not by timing.
    server.http().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      slowGate.Pass();
      res.set_content("late", "text/plain");
    });
    server.http().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      heldGate.Pass();
      res.set_content("held", "text/plain");
    });
    // Keeps what the tool sent. The fields are written before the answer is set, so a test may
    // read them once its callback has run.
    server.http().Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
      lastContentType = req.get_header_value("Content-Type");
      lastBody = req.body;
      res.set_content("{\"ok\":true}", "application/json");
    });
    server.http().Post("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("server trouble", "text/plain");
    });
    server.Start();
  }
  // The gates are opened before the server stops, so that a handler still waiting in Pass, as
  // after a failed assertion, can finish.
  void TearDown() override {
    slowGate.Open();
    heldGate.Open();
    server.Stop();
    EngineFixture::TearDown();
  }

  // Makes one callback that writes into the given Answer. A GET takes two of them, one made with
  // true for success and one with false for error, so a.ok tells which ran. The Answer is held by
  // reference and must live for as long as the callback can still run.
  static HttpTool::HttpGetCallback Into(Answer& a, bool ok) {
    return [&a, ok](int32_t id, const std::string& text) {
      a.id = id;
      a.text = text;
      a.ok = ok;
      a.arrived = true;
    };
  }
  int32_t Get(const std::string& path, Answer& a) {
    return HttpTool::Instance()->HttpGet(server.Url(path), Into(a, true), Into(a, false));
  }

  Testing::HttpServer server;
  Testing::Gate slowGate, heldGate;
  std::string lastContentType, lastBody;
};

TEST_F(HttpToolTest, IdsCountFromOneWhileTheFirstIsInFlightAndCallbacksGetTheirIds) {
  Answer slow, fast;
  // The first GET stays blocked at slowGate, so the second id is handed out while the first
  // request is open, and the second answer can overtake the first.
  int32_t first = Get("/slow", slow);
  int32_t second = Get("/hello", fast);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return fast.arrived; }));
  EXPECT_FALSE(slow.arrived) << "callbacks come in the order transfers finish";
  EXPECT_EQ(fast.id, 2);
  EXPECT_EQ(fast.text, "hello");
  slowGate.Open();
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return slow.arrived; }));
  EXPECT_EQ(slow.id, 1);
  EXPECT_TRUE(slow.ok);
  EXPECT_EQ(HttpTool::Instance()->pendingGets(), 0u) << "a GET's entries go once its callback ran";
}

TEST_F(HttpToolTest, CallbackNeverRunsBeforeTheCallReturns) {
  Answer a;
  Get("/hello", a);
  // No frame has been stepped yet, so an answer already back from the server must still be
  // waiting.
  EXPECT_FALSE(a.arrived);
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return a.arrived; }));
}

TEST_F(HttpToolTest, LocalAnswersComeAfterTheCallReturns) {
  TempFolder folder;
  const std::string path = folder.path() + "/config.bytes";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first GET reads it.
  std::ofstream(path, std::ios::binary) << "local text";
  HttpTool* tool = HttpTool::Instance();

  Answer bare, address;
  int32_t first = tool->HttpGet(path, Into(bare, true), Into(bare, false));
  EXPECT_FALSE(bare.arrived) << "a local GET answered inside HttpGet";
  int32_t second = tool->HttpGetWithoutTime("file://" + path, Into(address, true), Into(address, false));
  EXPECT_FALSE(address.arrived);
  std::string posted;
  tool->netHttpPostContent = [&](const std::string& body) { posted = body; };
  tool->HttpPost(path, std::string("{}"));
  EXPECT_EQ(posted, "") << "a local POST answered inside HttpPost";

  // One frame must be enough to deliver all three local answers.
  Application::Step(0.02);
  EXPECT_TRUE(bare.arrived);
  EXPECT_TRUE(bare.ok);
  EXPECT_EQ(bare.id, first);
  EXPECT_EQ(bare.text, "local text");
  EXPECT_TRUE(address.arrived);
  EXPECT_EQ(address.id, second);
  EXPECT_EQ(address.text, "local text");
  EXPECT_EQ(posted, "local text");

  // Called from a component's Update, the answer still comes after the call, within the frame.
  struct Caller : Script {
    std::string path;
    Answer answer;
    // Starts true so that the check below also fails if Update never ran.
    bool answeredInsideTheCall = true;
    bool called = false;
    void Update() override {
      // exchange hands back the old value: false on the first Update, which goes on to the GET,
      // and true on later ones, which return. So one request is made however many frames pass.
      if (std::exchange(called, true)) return;
      HttpTool::Instance()->HttpGet(path, Into(answer, true), Into(answer, false));
      answeredInsideTheCall = answer.arrived;
    }
  };
  auto* caller = GameObject::Create("caller").AddComponent<Caller>();
  // No such file was written to the folder. The path is set after AddComponent but before the step
  // that runs Update.
  caller->path = folder.path() + "/missing";
  Application::Step(0.02);
  EXPECT_FALSE(caller->answeredInsideTheCall);
  EXPECT_TRUE(caller->answer.arrived);
  EXPECT_FALSE(caller->answer.ok) << "a missing file goes to the error callback";
  // The two GETs above took ids 1 and 2, and the POST between them and this one took none.
  EXPECT_EQ(caller->answer.id, 3);
}

TEST_F(HttpToolTest, NotFoundGoesToTheErrorCallbackWithoutTheBody) {
  Answer a;
  Get("/missing", a);
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return a.arrived; }));
  EXPECT_FALSE(a.ok);
  // The error text names the status, while the page's own body must not reach the caller.
  EXPECT_NE(a.text.find("404"), std::string::npos) << a.text;
  EXPECT_EQ(a.text.find("secret"), std::string::npos);
}

TEST_F(HttpToolTest, EmptyBodyGoesToTheSuccessCallback) {
  Answer a;
  Get("/empty", a);
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return a.arrived; }));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "");
}

TEST_F(HttpToolTest, UnreachableHostGoesToTheErrorCallback) {
  Answer a;
  // Nothing is expected to listen on port 1 of the local machine, so the connection fails without
  // the test needing an outside network.
  HttpTool::Instance()->HttpGet("http://127.0.0.1:1/x", Into(a, true), Into(a, false));
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return a.arrived; }));
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.text.empty());
}

// timeOut is read when HttpGet is called: the first request keeps 1 although the field becomes 30
// straight after. Both GETs wait at the same gate, so the time limit alone makes them end
// differently.
TEST_F(HttpToolTest, TimeOutEndsAServerThatNeverAnswersAndChangesAffectOnlyLaterRequests) {
  HttpTool* tool = HttpTool::Instance();
  tool->timeOut = 1;
  Answer timed, untimed;
  tool->HttpGet(server.Url("/held"), Into(timed, true), Into(timed, false));
  tool->timeOut = 30;  // too late for the request above
  tool->HttpGetWithoutTime(server.Url("/held"), Into(untimed, true), Into(untimed, false));
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return timed.arrived; }, 15));
  EXPECT_FALSE(timed.ok);
  EXPECT_FALSE(untimed.arrived) << "the untimed GET keeps waiting";
  heldGate.Open();
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return untimed.arrived; }));
  EXPECT_TRUE(untimed.ok);
  EXPECT_EQ(untimed.text, "held");
}

TEST_F(HttpToolTest, JsonPostSendsJsonAndDeliversTheBodyWithoutLoggingIt) {
  HttpTool* tool = HttpTool::Instance();
  std::string got;
  int errors = 0;
  tool->netHttpPostContent = [&](const std::string& body) { got = body; };
  tool->httpError = [&](const std::string&) { ++errors; };
  std::vector<std::string> lines;
  // The sink is added before the POST so that it catches the line logged by the call itself.
  int sink = Log::AddSink([&](const LogEntry& e) { lines.push_back(e.message); });
  tool->HttpPost(server.Url("/json"), std::string("{\"token\":\"hunter2\"}"));
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return !got.empty(); }));
  Log::RemoveSink(sink);
  EXPECT_EQ(got, "{\"ok\":true}");
  EXPECT_EQ(lastContentType, "application/json");
  EXPECT_EQ(lastBody, "{\"token\":\"hunter2\"}");
  EXPECT_EQ(errors, 0);
  ASSERT_FALSE(lines.empty());
  // The log gives the body's length in place of the body: {"token":"hunter2"} has 19 characters.
  EXPECT_EQ(lines.front(), "HttpPost url:" + server.Url("/json") + " jsonData length = 19");
  for (auto& l : lines) {
    EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    EXPECT_EQ(l.find("\"ok\""), std::string::npos) << l;
  }
}

// A JSON POST answered with status 500 leaves a warning in the log and calls nothing. The warning
// is therefore the one sign the test can wait for.
TEST_F(HttpToolTest, FailedJsonPostCallsNeitherCallback) {
  HttpTool* tool = HttpTool::Instance();
  int calls = 0;
  tool->netHttpPostContent = [&](const std::string&) { ++calls; };
  tool->httpError = [&](const std::string&) { ++calls; };
  bool warned = false;
  int sink = Log::AddSink([&](const LogEntry& e) { warned |= e.type == LogType::Warning; });
  tool->HttpPost(server.Url("/fail"), std::string("{}"));
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return warned; }));
  Log::RemoveSink(sink);
  EXPECT_EQ(calls, 0);
}

// The map orders the fields by key, so a comes before b although b is listed first. "1&2" becomes
// 1%262 and "x y" becomes x+y. The content type is still application/json for a form body.
TEST_F(HttpToolTest, FormPostEncodesFieldsInMapOrderAndReportsUnreachableToHttpError) {
  HttpTool* tool = HttpTool::Instance();
  std::string got, error;
  tool->netHttpPostContent = [&](const std::string& body) { got = body; };
  tool->httpError = [&](const std::string& e) { error = e; };
  tool->HttpPost(server.Url("/json"), std::map<std::string, std::string>{{"b", "x y"}, {"a", "1&2"}});
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return !got.empty(); }));
  EXPECT_EQ(lastBody, "a=1%262&b=x+y");
  EXPECT_EQ(lastContentType, "application/json");
  // Emptied so that the last check would notice a success callback from the second POST.
  got.clear();
  tool->HttpPost("http://127.0.0.1:1/none", std::map<std::string, std::string>{{"a", "1"}});
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return !error.empty(); }));
  EXPECT_TRUE(got.empty());
}

TEST_F(HttpToolTest, DestroyedComponentReleasesItsRequestsAndCallsNothing) {
  Answer a;
  Get("/held", a);
  HttpTool::Instance()->DestroySelf();
  Application::Step(0.02);
  heldGate.Open();
  // The gate is open now, so these rounds give a late answer time to come in and be delivered if
  // anything still held the request.
  for (int i = 0; i < 20; ++i) {
    Transport::Instance().Wait(10);
    Application::Step(0.02);
  }
  EXPECT_FALSE(a.arrived);
  EXPECT_EQ(Transport::Instance().Active(), 0u);
}

// An absent value stays nullopt and does not turn into an empty string. UrlEncode is static, so no
// fixture is needed.
TEST(HttpToolEncodeTest, UrlEncodeKeepsAbsentAbsent) {
  EXPECT_EQ(HttpTool::UrlEncode("a b&c"), "a+b%26c");
  EXPECT_EQ(HttpTool::UrlEncode(std::optional<std::string>{}), std::nullopt);
}

}  // namespace
