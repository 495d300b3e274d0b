#include <gtest/gtest.h>

#include <mutex>

#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "HttpServer.h"
#include "support/EngineFixture.h"
#include "support/RunFrames.h"

using namespace Engine;

namespace {

class UrlEscapeTest : public EngineTest::EngineFixture {};

TEST_F(UrlEscapeTest, BlanksAndNonAsciiInAnAddressGoOutPercentEncoded) {
  Testing::HttpServer server;
  std::mutex lock;  // the handler runs on a server thread
  std::string target;
  server.http().Get("/versions.csv", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> hold(lock);
    target = req.target;
    res.set_content("ok", "text/plain");
  });
  server.Start();
  auto request = WebRequest::Get(server.Url("/versions.csv?time = 12&n=\xC3\xA9"));
  request->Send();
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return request->isDone(); }));
  EXPECT_EQ(request->result(), WebRequest::Result::Success) << request->error();
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(target, "/versions.csv?time%20=%2012&n=%C3%A9");
  }
  EXPECT_EQ(request->url(), server.Url("/versions.csv?time = 12&n=\xC3\xA9")) << "the request keeps its address as given";
}

TEST(Url, AddressForLogDropsCredentialsQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example/cu/version/Android/version.txt?time=17", "https://cdn.example/cu/version/Android/version.txt"},
      {"https://user:secret@cdn.example:8443/cu?token=abc#x", "https://cdn.example:8443/cu"},
      {"http://a@b@127.0.0.1/x", "http://127.0.0.1/x"},
      {"http://127.0.0.1:8080?only=query", "http://127.0.0.1:8080"},
      {"http://127.0.0.1/path@with/at", "http://127.0.0.1/path@with/at"},
      {"/data/versions.csv", "/data/versions.csv"},
      {"/data/a.txt?x=1", "/data/a.txt"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(AddressForLog(url), logged) << url;
}

TEST(Url, RedirectsOfAnHttpsTransferStayOnHttps) {
  EXPECT_STREQ(RedirectProtocols("https://cdn.example/a"), "https");
  EXPECT_STREQ(RedirectProtocols("HTTPS://cdn.example/a"), "https");
  EXPECT_STREQ(RedirectProtocols("http://127.0.0.1/a"), "http,https");
  EXPECT_STREQ(RedirectProtocols("httpsx"), "http,https");
}

}  // namespace
