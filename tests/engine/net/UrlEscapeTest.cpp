#include <gtest/gtest.h>

#include <mutex>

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

}  // namespace
