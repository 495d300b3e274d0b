// docs/update-server.md's nginx snippet, run by a real nginx: the version list, the timestamp, the
// start-up document and the release statements are served short-lived, version folders (but their
// statements) and key lists as immutable.

#include <gtest/gtest.h>

#include "support/Nginx.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"

namespace Integration {
namespace {

namespace fs = std::filesystem;

// The text of the first ```nginx block of a Markdown file.
std::string NginxBlock(const fs::path& markdown) {
  const std::string text = TestSupport::ReadFile(markdown);
  const std::string open = "```nginx\n";
  const size_t start = text.find(open);
  if (start == std::string::npos) throw std::runtime_error(markdown.string() + ": no nginx block");
  // The search resumes past the opening fence, whose own backticks would otherwise match as the
  // closing one. With the 9-character opening at 100 and the closing fence at 150, the result is
  // the 41 characters from 109.
  const size_t end = text.find("```", start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

TEST(ServerDocsTest, NginxSnippetGivesEachFileItsCacheRule) {
  if (!TestSupport::NginxServer::Available()) GTEST_SKIP() << "no nginx at " << TestSupport::NginxServer::kBinary;
  TestSupport::TempDir root{"orvane-docs"};
  const fs::path platform = root / "ClientUpdate/version/Android";
  for (const char* file : {"version.txt", "timestamp.json", "init/config.txt", "1.0.1/versions.csv", "1.0.1/versions.csv.sig",
                           "1.0.1/lobby/a.png", "1.0.1/delta/index.json",
                           "1.0.1/delta/lobby/a.png.0cc175b9c0f1b6a831c399e269772661.zst"})
    TestSupport::WriteFile(platform / file, "x");
  TestSupport::WriteFile(root / "ClientUpdate/version/keys/1.json", "x");
  TestSupport::NginxServer nginx(root.path(), NginxBlock(fs::path(ORVANE_DOCS) / "update-server.md"));

  const std::pair<const char*, const char*> cases[] = {
      {"/ClientUpdate/version/Android/version.txt?time=17", "no-cache"},
      {"/ClientUpdate/version/Android/init/config.txt?time=17", "no-cache"},
      {"/ClientUpdate/version/Android/timestamp.json?time=17", "no-cache"},
      // Re-signed in place by rollout, halt and promote: short-lived, unlike the rest of its folder.
      {"/ClientUpdate/version/Android/1.0.1/versions.csv.sig?time=17", "no-cache"},
      {"/ClientUpdate/version/Android/1.0.1/versions.csv?time%20=%2017", "public, max-age=31536000, immutable"},
      {"/ClientUpdate/version/Android/1.0.1/lobby/a.png", "public, max-age=31536000, immutable"},
      {"/ClientUpdate/version/keys/1.json", "public, max-age=31536000, immutable"},
      // A release's deltas lie in its folder: as immutable as its files.
      {"/ClientUpdate/version/Android/1.0.1/delta/index.json", "public, max-age=31536000, immutable"},
      {"/ClientUpdate/version/Android/1.0.1/delta/lobby/a.png.0cc175b9c0f1b6a831c399e269772661.zst",
       "public, max-age=31536000, immutable"},
  };
  for (const auto& [target, cache] : cases) {
    TestSupport::HttpReply reply = TestSupport::RawHttp(nginx.port(), TestSupport::RawRequest(target));
    EXPECT_EQ(reply.status, 200) << target << " " << reply.error;
    EXPECT_EQ(reply.headers["cache-control"], cache) << target;
    EXPECT_EQ(reply.body, "x") << target;
  }
}

}  // namespace
}  // namespace Integration
