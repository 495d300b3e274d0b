#include "engine/net/WebRequest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include "engine/net/HttpServer.h"
#include "engine/net/Gate.h"
#include "engine/net/Transport.h"
#include "support/TempDir.h"

namespace Engine {
namespace {

using Testing::Gate;
using Testing::HttpServer;
using Result = WebRequest::Result;

// Polls the transport until `done` holds. A watchdog fails the test after 20 s instead of hanging.
[[nodiscard]] bool Drive(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    Transport::Instance().Poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "watchdog: transfers still unfinished after 20 s";
      return false;
    }
    Transport::Instance().Wait(50);
  }
}

[[nodiscard]] bool Drive(WebRequest& request) {
  return Drive([&] { return request.isDone(); });
}

std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// What the server saw of the last request to a recording handler.
struct Seen {
  std::string method;
  std::string body;
  httplib::Headers headers;
};

// Text responses: Content-Type, body bytes, and the UTF-8 text() must give.
struct CharsetCase {
  const char* contentType;
  std::string body;
  std::string text;
};

const std::vector<CharsetCase>& CharsetCases() {
  static const std::vector<CharsetCase> cases = {
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain; charset=\"windows-1252\"", "\x80 5", "\xE2\x82\xAC 5"},
      {"text/plain;charset=UTF-16", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"text/plain; charset=UTF-16LE", std::string("h\0i", 3), "h\xEF\xBF\xBD"},  // cut short
      {"text/plain; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/plain", "caf\xE9", "caf\xE9"},  // no charset: the bytes as they are
      {"text/plain; charset=no-such-charset", "abc", "abc"},
      {"text/plain; charset=us-ascii", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  return cases;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& http = server_.http();
    http.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    http.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/plain");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    http.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("", "text/plain");
    });
    http.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    http.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop");
    });
    // Redirects off the web: to a local file the process can read, and to another protocol.
    http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    http.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/versions.csv");
    });
    http.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      gate_.Pass();
      res.set_content("late", "text/plain");
    });
    // 100 bytes of a 100000-byte body, then nothing until the gate opens.
    http.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                   gate_.Pass();
                                   return false;
                                 }
                                 return sink.write(std::string(100, 'x').data(), 100);
                               });
    });
    http.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("id=" + req.get_param_value("id"), "text/plain");
    });
    http.Get(R"(/text/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const CharsetCase& c = CharsetCases().at(std::stoul(req.matches[1]));
      res.set_content(c.body, c.contentType);
    });
    // n bytes, sent with a length, chunked, or gzip-compressed.
    http.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      size_t n = std::stoul(req.get_param_value("n"));
      std::string mode = req.get_param_value("mode");
      std::string body(n, 'x');
      if (mode == "chunked") {
        res.set_chunked_content_provider("application/octet-stream",
                                         [n](size_t offset, httplib::DataSink& sink) {
                                           std::string piece(std::min<size_t>(4096, n - offset), 'x');
                                           if (!sink.write(piece.data(), piece.size())) return false;
                                           if (offset + piece.size() == n) sink.done();
                                           return true;
                                         });
        return;
      }
      if (mode == "gzip") {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(Gzip(body), "application/octet-stream");
        return;
      }
      res.set_content(body, "application/octet-stream");
    });
    http.Get("/badgzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content("this is not gzip data", "application/octet-stream");
    });
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seen_.method = req.method;
      seen_.body = req.body;
      seen_.headers = req.headers;
      res.set_content("recorded", "text/plain");
    };
    http.Get("/record", record);
    http.Post("/record", record);
    server_.Start();
  }

  void TearDown() override {
    gate_.Open();  // lets held handlers finish so the server can stop
    server_.Stop();
  }

  Seen TakeSeen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  HttpServer server_{64};
  Gate gate_;
  std::mutex mutex_;
  Seen seen_;
};

TEST_F(WebRequestTest, GetReportsResultStatusErrorAndBody) {
  struct Case {
    const char* path;
    Result result;
    long code;
    const char* error;
    const char* body;
  };
  const Case cases[] = {
      {"/hello", Result::Success, 200, "", "hello"},
      {"/empty", Result::Success, 200, "", ""},
      {"/redirect", Result::Success, 200, "", "hello"},
      {"/missing", Result::ProtocolError, 404, "HTTP/1.1 404 Not Found", "no such page"},
      {"/broken", Result::ProtocolError, 500, "HTTP/1.1 500 Internal Server Error", ""},
      {"/loop", Result::ConnectionError, 302, "Number of redirects hit maximum amount", ""},
      {"/to-file", Result::ConnectionError, 302, "Unsupported protocol", ""},
      {"/to-ftp", Result::ConnectionError, 302, "Unsupported protocol", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = WebRequest::Get(server_.Url(c.path));
    request->Send();
    EXPECT_FALSE(request->isDone()) << "a network transfer finishes in a later poll";
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), c.result);
    EXPECT_EQ(request->responseCode(), c.code);
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->data(), c.body);
    EXPECT_EQ(request->isHttpError(), c.result == Result::ProtocolError);
    EXPECT_EQ(request->isNetworkError(), c.result == Result::ConnectionError);
  }
}

TEST_F(WebRequestTest, RefusedConnectionIsAConnectionError) {
  // A bound socket that does not listen refuses connections, and keeps its port from being reused.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);

  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
  request->Send();
  bool finished = Drive(*request);
  ::close(sock);
  ASSERT_TRUE(finished);
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_EQ(request->error(), "Couldn't connect to server");
  EXPECT_EQ(request->responseCode(), 0);
  EXPECT_TRUE(request->isNetworkError());
  EXPECT_FALSE(request->isHttpError());
}

TEST_F(WebRequestTest, ServerThatNeverAnswersTimesOut) {
  auto request = WebRequest::Get(server_.Url("/hang"));
  request->timeout = 1;
  request->Send();
  ASSERT_TRUE(Drive(*request));
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_EQ(request->error(), "Timeout was reached");
  EXPECT_EQ(gate_.Arrived(), 1);
}

TEST_F(WebRequestTest, StalledTransferEndsAtTheLowSpeedLimit) {
  auto request = WebRequest::Get(server_.Url("/stall"));
  request->lowSpeedLimit = 1024;
  request->lowSpeedTime = 1;
  request->Send();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Drive(*request));
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_EQ(request->error().rfind("Operation too slow", 0), 0u) << request->error();
  EXPECT_EQ(request->data(), std::string(100, 'x')) << "what arrived before the stall";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "ended by the stall, not by a watchdog";
}

TEST_F(WebRequestTest, PostSendsBodyAndContentType) {
  std::string body = std::string("{\"a\":1}\0\xFF", 9) + std::string(2 * 1024 * 1024, 'p');
  auto request = WebRequest::Post(server_.Url("/record"), body);
  request->SetRequestHeader("Content-Type", "application/json");
  request->Send();
  ASSERT_TRUE(Drive(*request));
  EXPECT_EQ(request->result(), Result::Success);
  EXPECT_EQ(request->data(), "recorded");
  Seen seen = TakeSeen();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, body);
  ASSERT_EQ(seen.headers.count("Content-Type"), 1u);
  EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen.headers.count("Expect"), 0u) << "the body goes out without waiting for 100 Continue";
}

TEST_F(WebRequestTest, RequestHeadersReachTheServer) {
  auto request = WebRequest::Get(server_.Url("/record"));
  request->SetRequestHeader("X-Token", "abc 123");
  request->Send();
  ASSERT_TRUE(Drive(*request));
  ASSERT_EQ(request->result(), Result::Success);
  Seen seen = TakeSeen();
  EXPECT_EQ(seen.method, "GET");
  auto header = [&](const char* name) {
    auto it = seen.headers.find(name);
    return it == seen.headers.end() ? std::string("<absent>") : it->second;
  };
  EXPECT_EQ(header("X-Token"), "abc 123");
  EXPECT_NE(header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(WebRequestTest, HeaderThatWouldSplitTheRequestIsRefused) {
  auto request = WebRequest::Get(server_.Url("/record"));
  EXPECT_THROW(request->SetRequestHeader("X-A", "1\r\nX-Injected: 1"), std::invalid_argument);
  EXPECT_THROW(request->SetRequestHeader("X-A\n", "1"), std::invalid_argument);
  EXPECT_THROW(request->SetRequestHeader("X-A: 1", "1"), std::invalid_argument);
  EXPECT_THROW(request->SetRequestHeader("", "1"), std::invalid_argument);
}

TEST_F(WebRequestTest, ResultsArriveInTheOrderTransfersFinish) {
  auto first = WebRequest::Get(server_.Url("/hang"));   // held at the gate
  auto second = WebRequest::Get(server_.Url("/hello"));
  first->Send();
  second->Send();
  ASSERT_TRUE(Drive(*second));
  EXPECT_EQ(second->result(), Result::Success);
  EXPECT_FALSE(first->isDone()) << "the later request finished first and must not wait for the earlier";
  gate_.Open();
  ASSERT_TRUE(Drive(*first));
  EXPECT_EQ(first->result(), Result::Success);
  EXPECT_EQ(first->data(), "late");
}

TEST_F(WebRequestTest, TextIsDecodedFromTheResponseCharset) {
  const auto& cases = CharsetCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].contentType);
    auto request = WebRequest::Get(server_.Url("/text/" + std::to_string(i)));
    request->Send();
    ASSERT_TRUE(Drive(*request));
    ASSERT_EQ(request->result(), Result::Success);
    EXPECT_EQ(request->data(), cases[i].body);
    EXPECT_EQ(request->text(), cases[i].text);
  }
}

TEST_F(WebRequestTest, MaxBytesStopsALargerBody) {
  struct Case {
    const char* mode;
    size_t size;
    uint64_t maxBytes;
    Result result;
  };
  const Case cases[] = {
      {"length", 100000, 1000, Result::ConnectionError},   // known too big from the length
      {"chunked", 100000, 1000, Result::ConnectionError},  // found too big while arriving
      {"gzip", 100000, 1000, Result::ConnectionError},     // the decoded size counts
      {"length", 1000, 1000, Result::Success},
      {"chunked", 1000, 1000, Result::Success},
      {"gzip", 1000, 1000, Result::Success},
      {"chunked", 100000, 0, Result::Success},  // 0: no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.size) + "/" + std::to_string(c.maxBytes));
    auto request = WebRequest::Get(server_.Url("/bytes?mode=" + std::string(c.mode) +
                                               "&n=" + std::to_string(c.size)));
    request->maxBytes = c.maxBytes;
    request->Send();
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), c.result);
    if (c.result == Result::Success) {
      EXPECT_EQ(request->data(), std::string(c.size, 'x'));
      continue;
    }
    EXPECT_EQ(request->error(), "WebRequest: body exceeds maxBytes (1000 bytes)");
    EXPECT_LE(request->data().size(), c.maxBytes);
  }
}

TEST_F(WebRequestTest, BodySinkTakesASuccessfulBodyAsItArrives) {
  struct Case {
    const char* path;
    bool refuse;             // the sink says no at its first piece
    Result result;
    size_t sunk;             // bytes the sink was given
    const char* data;        // what stays in data()
    int64_t expected;        // the announced length
  };
  const Case cases[] = {
      {"/bytes?mode=length&n=300000", false, Result::Success, 300000, "", 300000},
      {"/bytes?mode=chunked&n=300000", false, Result::Success, 300000, "", -1},
      // Only the final response's body. The server compresses text: a length on the wire is not
      // the body's, so none is announced.
      {"/redirect", false, Result::Success, 5, "", -1},
      {"/missing", false, Result::ProtocolError, 0, "no such page", -1},  // an error page is not the body
      {"/bytes?mode=length&n=300000", true, Result::ConnectionError, 0, "", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.refuse ? " refused" : ""));
    auto request = WebRequest::Get(server_.Url(c.path));
    std::string sunk;
    size_t pieces = 0;
    request->bodySink = [&](std::string_view piece) {
      ++pieces;
      if (c.refuse) return false;
      sunk.append(piece);
      EXPECT_EQ(request->receivedBytes(), sunk.size()) << "counted as it arrives";
      return true;
    };
    request->Send();
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(sunk.size(), c.sunk);
    EXPECT_EQ(request->data(), c.data);
    EXPECT_EQ(request->expectedBytes(), c.expected);
    if (c.refuse) {
      EXPECT_EQ(pieces, 1u);
      EXPECT_EQ(request->error(), "WebRequest: the body was refused by its receiver");
    }
    if (c.sunk > 0) {
      EXPECT_EQ(request->receivedBytes(), c.sunk);
      EXPECT_EQ(request->GetResponseHeader("content-type"), std::string_view(c.path) == "/redirect"
                                                                 ? "text/plain"
                                                                 : "application/octet-stream")
          << "any case, of the final response";
      EXPECT_EQ(request->GetResponseHeader("X-None"), "");
    }
  }
}

// The body written to a file: in place only once the transfer has ended well, the path as it was
// after any failure, and no temporary file in either case.
TEST_F(WebRequestTest, DownloadPathHoldsTheWholeBodyOrStaysAsItWas) {
  struct Case {
    const char* path;
    uint64_t maxBytes;
    Result result;
    std::string file;  // the file at downloadPath afterwards
    const char* data;  // what stays in data()
  };
  const Case cases[] = {
      {"/bytes?mode=length&n=300000", 0, Result::Success, std::string(300000, 'x'), ""},
      {"/bytes?mode=chunked&n=300000", 0, Result::Success, std::string(300000, 'x'), ""},
      {"/empty", 0, Result::Success, "", ""},
      {"/redirect", 0, Result::Success, "hello", ""},
      {"/missing", 0, Result::ProtocolError, "old", "no such page"},
      {"/bytes?mode=length&n=300000", 1000, Result::ConnectionError, "old", ""},   // known too big at once
      {"/bytes?mode=chunked&n=300000", 1000, Result::ConnectionError, "old", ""},  // found too big part way
  };
  TestSupport::TempDir dir;
  const std::string target = (dir / "body.bin").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " max " + std::to_string(c.maxBytes));
    TestSupport::WriteFile(target, "old");
    auto request = WebRequest::Get(server_.Url(c.path));
    request->downloadPath = target;
    request->maxBytes = c.maxBytes;
    request->Send();
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(TestSupport::ReadFile(target), c.file);
    EXPECT_EQ(request->data(), c.data);
    if (c.maxBytes != 0) {
      EXPECT_TRUE(request->exceededMaxBytes());
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"body.bin"}) << "no temporary file";
  }
  TestSupport::WriteFile(dir / "local.txt", "local bytes");
  auto local = WebRequest::Get((dir / "local.txt").string());
  local->downloadPath = target;
  local->Send();
  ASSERT_TRUE(Drive(*local));
  EXPECT_EQ(local->result(), Result::Success) << local->error();
  EXPECT_EQ(TestSupport::ReadFile(target), "local bytes");
  EXPECT_EQ(local->data(), "");
}

// A transfer cut off part way, aborted or dropped leaves neither the target nor a temporary file,
// while the bytes received so far wait under a name of their own.
TEST_F(WebRequestTest, InterruptedDownloadLeavesNoFile) {
  TestSupport::TempDir dir;
  const std::string target = (dir / "body.bin").string();
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.push_back(entry.path().filename().string());
    return found;
  };
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 3; ++i) {
    requests.push_back(WebRequest::Get(server_.Url("/stall")));
    requests.back()->downloadPath = target;
    requests.back()->Send();
  }
  ASSERT_TRUE(Drive([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->receivedBytes() == 100; });
  }));
  ASSERT_EQ(names().size(), 3u);
  for (const std::string& name : names()) EXPECT_TRUE(name.starts_with("body.bin.tmp-")) << name;
  requests[1]->Abort();
  requests[2].reset();
  EXPECT_EQ(names().size(), 1u) << "the aborted and the dropped request took their files with them";
  gate_.Open();  // the server now ends the first body short: a broken transfer
  ASSERT_TRUE(Drive(*requests[0]));
  EXPECT_EQ(requests[0]->result(), Result::ConnectionError);
  EXPECT_EQ(requests[1]->error(), "Request aborted");
  EXPECT_TRUE(names().empty());
}

TEST_F(WebRequestTest, DownloadPathThatCannotBeWrittenIsAConnectionError) {
  TestSupport::TempDir dir;
  for (const std::string& target : {(dir / "missing" / "body.bin").string(), dir.path().string() + "/"}) {
    SCOPED_TRACE(target);
    auto request = WebRequest::Get(server_.Url("/hello"));
    request->downloadPath = target;
    request->Send();
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_TRUE(request->error().starts_with("WebRequest: cannot store the body at " + target + ": ")) << request->error();
  }
  auto both = WebRequest::Get(server_.Url("/hello"));
  both->downloadPath = (dir / "body.bin").string();
  both->bodySink = [](std::string_view) { return true; };
  both->Send();
  ASSERT_TRUE(Drive(*both));
  EXPECT_EQ(both->result(), Result::ConnectionError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WebRequestTest, CompressedBodyIsDecodedAndABadOneIsADataError) {
  auto good = WebRequest::Get(server_.Url("/bytes?mode=gzip&n=300000"));
  auto bad = WebRequest::Get(server_.Url("/badgzip"));
  good->Send();
  bad->Send();
  ASSERT_TRUE(Drive([&] { return good->isDone() && bad->isDone(); }));
  EXPECT_EQ(good->result(), Result::Success);
  EXPECT_EQ(good->data(), std::string(300000, 'x'));
  EXPECT_EQ(bad->result(), Result::DataProcessingError);
  EXPECT_TRUE(bad->isNetworkError());
  EXPECT_FALSE(bad->error().empty());
}

TEST_F(WebRequestTest, DestroyingAnInFlightRequestReleasesItsTransfer) {
  size_t before = Transport::Instance().Active();
  auto request = WebRequest::Get(server_.Url("/hang"));
  request->Send();
  ASSERT_TRUE(Drive([&] { return gate_.Arrived() == 1; }));
  EXPECT_EQ(Transport::Instance().Active(), before + 1);
  request.reset();
  EXPECT_EQ(Transport::Instance().Active(), before);
  gate_.Open();  // the server now answers a request nobody waits for
  // The transport carries on; a poll must not reach the destroyed request (ASan would see it).
  auto next = WebRequest::Get(server_.Url("/hello"));
  next->Send();
  ASSERT_TRUE(Drive(*next));
  EXPECT_EQ(next->result(), Result::Success);
  EXPECT_EQ(Transport::Instance().Active(), before);
}

TEST_F(WebRequestTest, AbortEndsTheRequestOnce) {
  auto request = WebRequest::Get(server_.Url("/hang"));
  request->Send();
  ASSERT_TRUE(Drive([&] { return gate_.Arrived() == 1; }));
  request->Abort();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(Transport::Instance().Active(), 0u);

  auto unsent = WebRequest::Get(server_.Url("/hello"));
  unsent->Abort();
  unsent->Send();  // a finished request does not start again
  EXPECT_TRUE(unsent->isDone());
  EXPECT_EQ(unsent->error(), "Request aborted");
  EXPECT_EQ(Transport::Instance().Active(), 0u);
}

TEST_F(WebRequestTest, TwoHundredRequestsInFlightAllComplete) {
  constexpr int Count = 200;
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < Count; ++i) {
    requests.push_back(WebRequest::Get(server_.Url("/echo?id=" + std::to_string(i))));
    requests.back()->Send();
  }
  EXPECT_EQ(Transport::Instance().Active(), static_cast<size_t>(Count));
  ASSERT_TRUE(Drive([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  }));
  for (int i = 0; i < Count; ++i) {
    EXPECT_EQ(requests[i]->result(), Result::Success) << i << ": " << requests[i]->error();
    EXPECT_EQ(requests[i]->responseCode(), 200) << i;
    EXPECT_EQ(requests[i]->data(), "id=" + std::to_string(i));
  }
}

TEST_F(WebRequestTest, WaitingRequestsKeepTheirTimeoutAndCanBeReleased) {
  // Requests the server holds fill curl, so the next ones wait in the transport.
  std::vector<std::unique_ptr<WebRequest>> held;
  for (size_t i = 0; i < Transport::MaxRunning; ++i) {
    held.push_back(WebRequest::Get(server_.Url("/hang")));
    held.back()->Send();
  }
  auto timed = WebRequest::Get(server_.Url("/hello"));  // instant once it runs: it must not run
  timed->timeout = 1;
  timed->Send();
  auto dropped = WebRequest::Get(server_.Url("/hello"));
  dropped->Send();
  EXPECT_EQ(Transport::Instance().Active(), Transport::MaxRunning + 2);
  dropped.reset();
  EXPECT_EQ(Transport::Instance().Active(), Transport::MaxRunning + 1);

  ASSERT_TRUE(Drive(*timed));
  EXPECT_EQ(timed->result(), Result::ConnectionError);
  EXPECT_EQ(timed->error(), "Timeout was reached");
  EXPECT_TRUE(std::none_of(held.begin(), held.end(), [](auto& r) { return r->isDone(); }));

  gate_.Open();
  ASSERT_TRUE(Drive([&] {
    return std::all_of(held.begin(), held.end(), [](auto& r) { return r->isDone(); });
  }));
  for (auto& request : held) EXPECT_EQ(request->data(), "late") << request->error();
  EXPECT_EQ(Transport::Instance().Active(), 0u);
}

// A self-signed certificate for 127.0.0.1: no trusted authority vouches for it.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(WebRequestTls, UntrustedCertificateIsRefused) {
  SelfSigned identity;
  bool reached = false;
  {
    HttpServer server(identity.cert, identity.key);
    server.http().Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
      reached = true;
      res.set_content("hello", "text/plain");
    });
    server.Start();
    auto request = WebRequest::Get(server.Url("/hello"));
    request->Send();
    ASSERT_TRUE(Drive(*request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_EQ(request->error(), "SSL peer certificate or SSH remote key was not OK");
    EXPECT_EQ(request->responseCode(), 0);
  }
  EXPECT_FALSE(reached);
}

class LocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("orvane_io_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
    std::filesystem::create_directories(dir_ / "folder");
    Write("plain.bytes", binary_);
    Write("a b.txt", "spaced");
    Write("empty.txt", "");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  const std::string binary_ = std::string("ab\0\xFF\r\ncd", 8);
};

TEST_F(LocalFileTest, FileAddressesAndBarePathsAreReadInSendAndDoneAtTheNextPoll) {
  struct Case {
    std::string url;
    uint64_t maxBytes;
    Result result;
    std::string error;
    std::string body;
  };
  const std::string missing = Path("missing.txt");
  const std::string tooBig = "WebRequest: body exceeds maxBytes (7 bytes)";
  const Case cases[] = {
      {Path("plain.bytes"), 0, Result::Success, "", binary_},
      {"file://" + Path("plain.bytes"), 0, Result::Success, "", binary_},
      {"file://localhost" + Path("plain.bytes"), 0, Result::Success, "", binary_},
      {"file://" + Path("a%20b.txt"), 0, Result::Success, "", "spaced"},
      {Path("a b.txt"), 0, Result::Success, "", "spaced"},
      {Path("empty.txt"), 0, Result::Success, "", ""},
      {Path("plain.bytes"), 8, Result::Success, "", binary_},
      {Path("plain.bytes"), 7, Result::ConnectionError, tooBig, ""},
      {missing, 0, Result::ConnectionError, "Cannot open file " + missing + ": No such file or directory", ""},
      {"file://" + missing, 0, Result::ConnectionError,
       "Cannot open file " + missing + ": No such file or directory", ""},
      {Path("folder"), 0, Result::ConnectionError, "Cannot open file " + Path("folder") + ": Is a directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " max " + std::to_string(c.maxBytes));
    auto request = WebRequest::Get(c.url);
    request->maxBytes = c.maxBytes;
    request->Send();
    EXPECT_FALSE(request->isDone()) << "never done inside the call that sent it";
    EXPECT_EQ(request->result(), Result::InProgress);
    EXPECT_EQ(Transport::Instance().Deferred(), 1u);
    EXPECT_EQ(Transport::Instance().Poll(), 1);
    EXPECT_TRUE(request->isDone()) << "the file was read inside Send: the next poll completes it";
    EXPECT_EQ(request->result(), c.result);
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->data(), c.body);
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_EQ(request->isNetworkError(), c.result != Result::Success);
    EXPECT_EQ(Transport::Instance().Active(), 0u);
  }
}

TEST_F(LocalFileTest, FileWithoutASizeIsReadToItsEnd) {
  // /proc files report size 0 and still have content.
  auto request = WebRequest::Get("/proc/self/status");
  request->Send();
  ASSERT_TRUE(Drive(*request));
  ASSERT_EQ(request->result(), WebRequest::Result::Success) << request->error();
  EXPECT_NE(request->data().find("Name:"), std::string::npos);
}

TEST_F(LocalFileTest, DestroyedOrAbortedBeforeItsPollTellsNobody) {
  auto dropped = WebRequest::Get(Path("plain.bytes"));
  auto aborted = WebRequest::Get(Path("plain.bytes"));
  auto kept = WebRequest::Get(Path("a b.txt"));
  dropped->Send();
  aborted->Send();
  kept->Send();
  dropped.reset();
  aborted->Abort();
  EXPECT_TRUE(aborted->isDone());
  EXPECT_EQ(aborted->error(), "Request aborted");
  EXPECT_EQ(Transport::Instance().Deferred(), 1u);
  EXPECT_EQ(Transport::Instance().Poll(), 1) << "only the request still held completes (ASan sees a stale one)";
  EXPECT_EQ(aborted->error(), "Request aborted");
  EXPECT_EQ(kept->data(), "spaced");
}

}  // namespace
}  // namespace Engine
