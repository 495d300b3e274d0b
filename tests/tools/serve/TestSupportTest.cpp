// The test-support fixtures other suites build on: TempDir and its file helpers, NginxServer.

#include "support/Nginx.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using TestSupport::NginxServer;
using TestSupport::RawHttp;
using TestSupport::RawRequest;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Tests the helpers that other suites rely on, namely temporary folders, reading and writing
// files, and a private nginx process. The folder tests check that cleanup happens at scope exit
// and that bytes survive a round trip. The nginx tests put one file in a temporary root, start
// servers on it and compare replies, logs and failures; they are skipped where nginx is not
// installed. The last test checks that ports reported as unused refuse connections.
TEST(TempDirTest, MakesAFreshFolderAndRemovesItWithItsContent) {
  std::filesystem::path kept;
  {
    TempDir dir("orvane-tempdir-test");
    TempDir other("orvane-tempdir-test");
    kept = dir.path();
    EXPECT_NE(dir.path(), other.path());
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_TRUE(std::filesystem::is_empty(kept));
    WriteFile(dir / "a/b/c.bin", "x");
    std::filesystem::create_symlink("/", dir / "root-link");  // removal must not follow it
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists("/tmp"));
}

TEST(TempDirTest, WriteAndReadKeepEveryByteAndReplaceTheFile) {
  TempDir dir;
  // The explicit length of 6 keeps the zero byte and what follows it. The line break pair and the
  // 0xFF byte would show any text conversion.
  const std::string bytes("a\0b\r\n\xff", 6);
  // Written first and longer than the second content, so leftover bytes would show if the file
  // were overwritten without being cut.
  WriteFile(dir / "nested/file.bin", "a much longer first content");
  WriteFile(dir / "nested/file.bin", bytes);
  EXPECT_EQ(ReadFile(dir / "nested/file.bin"), bytes);
  WriteFile(dir / "empty", "");
  EXPECT_EQ(ReadFile(dir / "empty"), "");
  EXPECT_THROW(ReadFile(dir / "missing"), std::runtime_error);
  // `empty` is a regular file, so no folder can be made in its place and the write has to throw
  // rather than fail silently.
  EXPECT_THROW(WriteFile(dir / "empty" / "below-a-file", "x"), std::exception);
}

class NginxServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test tries to start a missing
    // binary.
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed at " << NginxServer::kBinary;
    WriteFile(root / "version/Android/version.txt", kVersionList);
  }

  static constexpr const char* kVersionList = R"([{"channel":1,"version":"1.0"}])";
  TempDir root{"orvane-nginx-root"};
};

TEST_F(NginxServerTest, ServesTheFolderLogsRequestsAndStops) {
  NginxServer nginx(root.path());
  EXPECT_TRUE(nginx.running());
  EXPECT_EQ(nginx.baseUrl(), "http://127.0.0.1:" + std::to_string(nginx.port()));

  auto reply = RawHttp(nginx.port(), RawRequest("/version/Android/version.txt?time%20=%201"));
  ASSERT_EQ(reply.status, 200) << reply.error << "\n" << nginx.errorLog();
  EXPECT_EQ(reply.body, kVersionList);
  EXPECT_EQ(RawHttp(nginx.port(), RawRequest("/missing.txt")).status, 404);

  // A reply can arrive before its log line is written, so the test waits for two lines instead of
  // reading the log at once.
  auto log = nginx.WaitForAccessLog(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "GET /version/Android/version.txt?time%20=%201 200 " + std::to_string(std::strlen(kVersionList)));
  // Only the start is compared, because the size that follows is that of nginx's own error page.
  EXPECT_EQ(log[1].rfind("GET /missing.txt 404 ", 0), 0u) << log[1];

  // Its files stay in its prefix: nothing was written next to the served files.
  EXPECT_TRUE(std::filesystem::exists(nginx.prefix() / "nginx.pid"));
  // The root holds just the `version` folder made in SetUp, so any log, pid or configuration file
  // placed there would raise the count to 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);

  nginx.Stop();
  EXPECT_FALSE(nginx.running());
  EXPECT_NE(RawHttp(nginx.port(), RawRequest("/version/Android/version.txt")).error, "");
  nginx.Stop();  // again: nothing to do
}

TEST_F(NginxServerTest, TakesExtraServerConfigurationAndRunsBesideAnother) {
  // Both servers run at once on the same root. The extra block must affect only the first: the
  // same path gives 503 there and 404 on the other.
  NginxServer failing(root.path(), "location = /broken { return 503; }");
  NginxServer plain(root.path());
  EXPECT_NE(failing.port(), plain.port());
  EXPECT_EQ(RawHttp(failing.port(), RawRequest("/broken")).status, 503);
  EXPECT_EQ(RawHttp(plain.port(), RawRequest("/broken")).status, 404);
  EXPECT_EQ(RawHttp(plain.port(), RawRequest("/version/Android/version.txt")).status, 200);
}

TEST_F(NginxServerTest, ReportsABadConfigurationWithNginxsMessage) {
  try {
    NginxServer broken(root.path(), "no_such_directive on;");
    // Reached only if the constructor does not throw. FAIL records the failure and returns, so the
    // handler below does not mistake it for the expected error.
    FAIL() << "started with a bad configuration";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_directive"), std::string::npos) << e.what();
  }
}

TEST(NginxUnusedPortTest, NothingAnswersThere) {
  int first = NginxServer::UnusedPort();
  int second = NginxServer::UnusedPort();
  // Neither port is held by a server here, so the second call has to avoid the first result by
  // itself.
  EXPECT_NE(first, second);
  for (int port : {first, second}) {
    auto reply = RawHttp(port, RawRequest("/"));
    // Status 0 means that no reply came. The error must be a refusal, which comes at once, where a
    // silent port would cost callers a timeout.
    EXPECT_EQ(reply.status, 0);
    EXPECT_NE(reply.error.find("refused"), std::string::npos) << reply.error;
  }
}

}  // namespace
