/*
 * Runs bundle requests end to end and checks that each ends with either an opened bundle or the
 * flag that fits its failure. The tests start coroutines on a host component; the routine sends
 * the request, waits for it, and copies the result into an Outcome that the test reads afterwards.
 * Application::Step moves the manual clock and lets waiting routines go on. One step is expected
 * to finish a local read, while an HTTP transfer needs Transport pumped and several steps. SetUp
 * writes one real bundle to a temporary folder, and the same bytes are served over HTTP.
 */
#include "engine/bundle/AssetBundleRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "engine/bundle/BundleWriter.h"
#include "engine/net/HttpServer.h"
#include "engine/net/Transport.h"
#include "support/TempFolder.h"
#include "support/EngineFixture.h"

using namespace Engine;

namespace {

// Adds nothing to Script: the tests only need a component on which to call StartCoroutine.
class Host : public Script {};

// What a routine saw once its request was done.
struct Outcome {
  bool finished = false;
  bool network = false;
  bool http = false;
  // Raised when the bytes arrived but did not open as a bundle, so it comes with network and http
  // both false.
  bool bundleError = false;
  std::string error;
  std::shared_ptr<AssetBundle> bundle;
};

// The address is taken by value so that the coroutine frame owns it across the wait. `out` is a
// reference and is written after the wait, so it must outlive the routine. A maxBytes of 0 sets no
// limit that the tests' small bundle would meet.
Routine Fetch(std::string url, Outcome& out, uint64_t maxBytes = 0) {
  auto request = AssetBundleRequest::Get(std::move(url));
  request->maxBytes = maxBytes;
  co_await request->Send();
  out.network = request->isNetworkError();
  out.http = request->isHttpError();
  out.bundleError = request->isBundleError();
  out.error = request->error();
  out.bundle = request->assetBundle();
  // Set last, so whoever sees it true finds the other fields already filled in.
  out.finished = true;
}

class AssetBundleRequestTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    host_ = GameObject::Create("host").AddComponent<Host>();
    BundleWriter writer;
    writer.AddText("HotUpdate.dll", std::string_view("module image"));
    bundleBytes_ = writer.Write();
    bundlePath_ = folder_.path() + "/uigamestart";
    // The file name has no extension; a bundle read from it is expected to be named by this last
    // part of its path.
    WriteFile(bundlePath_, std::string(bundleBytes_.begin(), bundleBytes_.end()));
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a request reads it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Runs the routine on the manual clock until it ends; local reads need one frame at most.
  Outcome Run(std::string url, uint64_t maxBytes = 0) {
    Outcome out;
    host_->StartCoroutine(Fetch(std::move(url), out, maxBytes));
    // A single step must be enough here; a local read that took longer would fail the check below.
    Application::Step(0.02);
    EXPECT_TRUE(out.finished);
    return out;
  }

  TempFolder folder_;
  Host* host_ = nullptr;
  std::vector<uint8_t> bundleBytes_;
  std::string bundlePath_;
};

TEST_F(AssetBundleRequestTest, LocalFileByAddressOrBarePathYieldsTheBundle) {
  for (const std::string& url : {"file://" + bundlePath_, bundlePath_}) {
    SCOPED_TRACE(url);
    Outcome out = Run(url);
    EXPECT_FALSE(out.network);
    EXPECT_FALSE(out.http);
    EXPECT_FALSE(out.bundleError);
    EXPECT_EQ(out.error, "");
    ASSERT_TRUE(out.bundle);
    EXPECT_EQ(out.bundle->name(), "uigamestart");
    ASSERT_TRUE(out.bundle->LoadTextAsset("HotUpdate.dll"));
    EXPECT_EQ(out.bundle->LoadTextAsset("HotUpdate.dll")->text(), "module image");
  }
}

TEST_F(AssetBundleRequestTest, LocalBundleComesAfterTheStartingCall) {
  // As a loader hands a bundle to its caller's callback once the request is done.
  std::shared_ptr<AssetBundle> given;
  int calls = 0;
  // The lambda captures nothing and takes all it needs as parameters, which live in the coroutine
  // frame. Captures would be read through the lambda object, which can be gone by the time the
  // routine resumes.
  auto load = [](std::string url, std::function<void(std::shared_ptr<AssetBundle>)> done) -> Routine {
    auto request = AssetBundleRequest::Get(std::move(url));
    co_await request->Send();
    done(request->assetBundle());
  };
  host_->StartCoroutine(load(bundlePath_, [&](std::shared_ptr<AssetBundle> bundle) {
    given = std::move(bundle);
    ++calls;
  }));
  // Still zero although the file is local: a caller can rely on finishing its own setup before the
  // callback runs.
  EXPECT_EQ(calls, 0) << "the callback ran inside the starting call";
  Application::Step(0.02);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(given);
  EXPECT_TRUE(given->Contains("HotUpdate.dll"));
}

TEST_F(AssetBundleRequestTest, FailuresSetTheirFlagAndGiveNoBundle) {
  WriteFile(folder_.path() + "/page.html", "<html>404</html>");
  struct Case {
    std::string url;
    uint64_t maxBytes;
    bool network;
    bool bundleError;
    std::string error;  // a part of error()
  };
  // A file that cannot be read and one longer than maxBytes both count as network errors. The HTML
  // page is read in full and fails only when opened, so it raises bundleError instead. The last
  // case allows 16 bytes for a bundle that is longer than that.
  std::vector<Case> cases = {
      {"file://" + folder_.path() + "/missing", 0, true, false, "missing"},
      {folder_.path() + "/missing", 0, true, false, "missing"},
      {folder_.path() + "/page.html", 0, false, true, "Bundle page.html: not a zip archive"},
      {bundlePath_, 16, true, false, "maxBytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome out = Run(c.url, c.maxBytes);
    EXPECT_EQ(out.network, c.network);
    EXPECT_FALSE(out.http);
    EXPECT_EQ(out.bundleError, c.bundleError);
    // Only a part is compared, because the message also holds text that the case does not list.
    EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
    EXPECT_FALSE(out.bundle);
  }
}

TEST_F(AssetBundleRequestTest, NetworkBundleArrivesInALaterFrame) {
  Testing::HttpServer server;
  std::string body(bundleBytes_.begin(), bundleBytes_.end());
  server.http().Get("/version/7/hotupdatedll", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server.Start();
  // Pumps the transfer and then steps the engine, until the routine ends. The deadline uses the
  // real clock, since the manual one moves only by Step; a stuck transfer thus fails the test
  // instead of hanging it.
  auto drive = [](const Outcome& out) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!out.finished && std::chrono::steady_clock::now() < deadline) {
      Transport::Instance().Wait(50);
      Application::Step(0.02);
    }
    EXPECT_TRUE(out.finished) << "watchdog: the transfer did not finish within 20 s";
  };

  Outcome ok;
  // The query reaches the server but is not part of the bundle's name, which is expected to be the
  // last path segment alone.
  host_->StartCoroutine(Fetch(server.Url("/version/7/hotupdatedll?time=5"), ok));
  EXPECT_FALSE(ok.finished) << "a network transfer never finishes inside Send";
  drive(ok);
  ASSERT_TRUE(ok.bundle) << ok.error;
  EXPECT_EQ(ok.bundle->name(), "hotupdatedll");
  EXPECT_TRUE(ok.bundle->Contains("HotUpdate.dll"));

  Outcome missing;
  // No handler is registered for this path, so the server answers 404. The transfer itself worked,
  // which is why only the http flag is raised.
  host_->StartCoroutine(Fetch(server.Url("/version/7/nothing"), missing));
  drive(missing);
  EXPECT_TRUE(missing.http);
  EXPECT_FALSE(missing.network);
  EXPECT_FALSE(missing.bundleError) << "an error page is not opened as a bundle";
  EXPECT_NE(missing.error.find("404"), std::string::npos) << missing.error;
  EXPECT_FALSE(missing.bundle);
}

}  // namespace
