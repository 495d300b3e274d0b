// Downloading the module: only a bundle that matches its manifest row is stored and loaded;
// anything else leaves the persistent folder as it was and the local module runs.
#include <gtest/gtest.h>

#include "BootFixture.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/boot/detail/ModuleFetch.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/net/HttpTool.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;

namespace {

class ModuleDownloadTest : public LaunchFixture {};

TEST_F(ModuleDownloadTest, VerifiedBundleIsStoredAsReceivedAndLoaded) {
  StandardSetUp();
  ReleaseRemoteModule();
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), remoteImage);
  EXPECT_EQ(TestSupport::ReadFile(std::filesystem::path(data) / "hotupdatedll"), remoteBundle)
      << "the bundle itself, byte for byte";
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"hotupdatedll", "launcher-state.json", "newest-release.sig",
                                                     "versions.csv"}))
      << "no temporary or partial files left";
  // The module reported ready and ran on: it is also kept as the last good one.
  Application::StepFrames(static_cast<int>(Orvane::LaunchState::ReadyRunSeconds / 0.1) + 1, 0.1);
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"hotupdatedll", "hotupdatedll.good", "launcher-state.json",
                                                     "newest-release.sig", "versions.csv"}));
  EXPECT_EQ(Lines("hotdll  size:" + std::to_string(remoteImage.size()), LogType::Log).size(), 1u);

  // A later start without the server opens the stored bundle as the local module.
  Restart();
  WriteConfig({{"updateUrls", {"http://127.0.0.1:" + std::to_string(BootTest::UnusedPort()) + "/ClientUpdate"}}});
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_EQ(RunLines().size(), 2u);
  EXPECT_EQ(HandedImage(), remoteImage);
  // It is named by the release it came with, whatever version the local manifest's row keeps.
  ASSERT_FALSE(Summaries().empty());
  EXPECT_NE(Summaries().back().message.find("ran the stored hotupdatedll of 1.0.1"), std::string::npos)
      << Summaries().back().message;
}

TEST_F(ModuleDownloadTest, StartUpDocumentRetriesDoNotLeadTheCheckAwayFromTheServerThatAnswered) {
  // Each failed start-up document attempt sets remoteUrl back from config.bytes (to "" with a URL
  // list). With frames longer than the retry pause, attempts land between the version list and
  // the manifest, signature and module requests; those must still go to the answering server.
  StandardSetUp();
  ReleaseRemoteModule();
  server.Put("init/config.txt", "gone", 404);
  Launch();
  ASSERT_TRUE(WaitForHandOver(0.25));
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), remoteImage);
  EXPECT_GT(Lines("retry GetInitInfo error = ").size(), 1u) << "the start-up document kept failing meanwhile";
}

TEST_F(ModuleDownloadTest, BundleThatDoesNotMatchItsRowIsRefused) {
  // Every refusal is a failed download: its reason is logged, then the same retry note as for a
  // transfer that failed.
  std::string otherMd5 = remoteBundle;
  otherMd5[otherMd5.size() / 2] ^= 0x20;
  const std::string noModule = BootTest::Bundle("Other.dll", "x");
  struct Case {
    const char* name;
    std::string rowFile;  // what the manifest row describes
    std::string served;   // what the server sends
    int status;
    const char* logged;   // part of the line the refusal logs
    LogType type;
  };
  const Case cases[] = {
      {"same size, another MD5", remoteBundle, otherMd5, 200, "do not match the manifest row", LogType::Error},
      {"another bundle, another size", remoteBundle, BootTest::Bundle("HotUpdate.dll", "x"), 200,
       "do not match the manifest row", LogType::Error},
      {"the row's bytes, but not a bundle", "not a zip archive", "not a zip archive", 200, "refused: Bundle:", LogType::Error},
      {"a bundle without the module asset", noModule, noModule, 200, "the bundle holds no HotUpdate.dll", LogType::Error},
      {"no file on the server", remoteBundle, "gone", 404, "hotupdatedll重试下载", LogType::Log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", c.rowFile, "1.0.1"}}));
    server.Put("1.0.1/hotupdatedll", c.served, c.status);
    const size_t requestsBefore = server.Count("1.0.1/hotupdatedll");
    const size_t linesBefore = Lines(c.logged, c.type).size();
    const size_t retriesBefore = Lines("重试下载").size();
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(server.Count("1.0.1/hotupdatedll") - requestsBefore, 1u) << "no further attempt";
    EXPECT_EQ(Lines(c.logged, c.type).size() - linesBefore, 1u);
    std::vector<std::string> retry = Lines("重试下载");
    ASSERT_EQ(retry.size() - retriesBefore, 1u);
    EXPECT_EQ(retry.back(), "hotupdatedll重试下载") << "the row path and the retry note, nothing else";
    EXPECT_EQ(Lines("重试下载", LogType::Log).size(), retry.size()) << "an information line";
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(HandedImage(), localImage) << "the local module runs instead";
    EXPECT_EQ(Listing(data), (std::vector<std::string>{"launcher-state.json", "newest-release.sig", "versions.csv"}))
        << "nothing stored, no temporary or partial file";
    Restart();
  }
}

TEST_F(ModuleDownloadTest, TransferLargerThanTheRowIsStopped) {
  const size_t served = size_t{256} << 20;
  // The row's file: the remote bundle, or an empty file (a row of size 0 allows no byte at all).
  for (const std::string& rowFile : {remoteBundle, std::string()}) {
    SCOPED_TRACE("row size " + std::to_string(rowFile.size()));
    StandardSetUp();
    Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", rowFile, "1.0.1"}}));
    server.PutStream("1.0.1/hotupdatedll", served);
    const size_t streamedBefore = server.streamedBytes();
    const size_t retriesBefore = Lines("hotupdatedll重试下载").size();
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(Lines("hotupdatedll重试下载").size() - retriesBefore, 1u) << "a stopped transfer, not a refused download";
    EXPECT_LT(server.streamedBytes() - streamedBefore, served / 4) << "the transfer ended long before the body did";
    EXPECT_EQ(HandedImage(), localImage);
    EXPECT_EQ(Listing(data), (std::vector<std::string>{"launcher-state.json", "newest-release.sig", "versions.csv"}))
        << "a stopped body is not kept for a resume";
    Restart();
  }
}

TEST_F(ModuleDownloadTest, StalledTransferEndsLikeAFailedOne) {
  // The server crawls at 32 bytes/s, far below the stall limit of 1 KiB/s; a window of 1 s keeps
  // the test short. The version list's stall ends the check; the module's ends its download.
  struct Case {
    const char* name;
    const char* stalled;   // the file that crawls
    const char* retryLine; // logged once when the transfer is given up; none for the version list
  };
  const Case cases[] = {
      {"the version list", "version.txt", nullptr},
      {"the module", "1.0.1/hotupdatedll", "hotupdatedll重试下载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    ReleaseRemoteModule();
    const size_t total = std::string_view(c.stalled) == "version.txt" ? 4096 : remoteBundle.size();
    server.PutDrip(c.stalled, total, 8, std::chrono::milliseconds(250));
    Orvane::HttpTool* http = Orvane::HttpTool::Instance();
    http->lowSpeedTime = 1;
    http->timeOut = 600;  // beyond the watchdog: only the stall limit ends the version list in time
    const size_t streamedBefore = server.streamedBytes();
    const size_t retriesBefore = Lines("重试下载").size();
    const size_t modulesBefore = server.Count("1.0.1/hotupdatedll");
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_LT(server.streamedBytes() - streamedBefore, total / 2) << "given up long before the body was through";
    EXPECT_EQ(Lines("重试下载").size() - retriesBefore, c.retryLine ? 1u : 0u);
    if (c.retryLine) {
      EXPECT_EQ(Lines(c.retryLine).size(), 1u);
    } else {
      EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), modulesBefore) << "the check ended at the version list";
    }
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(HandedImage(), localImage) << "the local module runs instead";
    // The module's release was taken (its statement stored) before its download stalled; what
    // arrived of the module is kept for the next attempt to resume from.
    std::vector<std::string> stored{"launcher-state.json", "versions.csv"};
    if (c.retryLine) {
      stored.insert(stored.begin() + 1, "newest-release.sig");
      stored.insert(stored.begin(), "hotupdatedll." + Engine::Digest::Md5Hex(remoteBundle) + ".part");
    }
    EXPECT_EQ(Listing(data), stored);
    Restart();
  }
}

TEST_F(ModuleDownloadTest, DownloadTimeoutGrowsWithTheRowSize) {
  using Orvane::ModuleFetch;
  struct Case {
    uint64_t size;
    int32_t seconds;
  };
  const Case cases[] = {
      {0, 30},
      {1, 31},
      {16 * 1024, 31},
      {16 * 1024 + 1, 32},
      {5 * 1024 * 1024, 350},
      {UINT64_MAX, INT32_MAX},  // no overflow past the largest time-out
  };
  for (const Case& c : cases) EXPECT_EQ(Orvane::RowFetch::DownloadTimeout(c.size), c.seconds) << c.size;
}

}  // namespace
