// orvane-player --page-url: the address reaches the app as a browser page hands it over, once the
// first scene is up. No update server is needed: the launcher's own start fails without a package.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "integration/ChildProcess.h"
#include "support/TempFolder.h"

namespace Integration {
namespace {

TEST(PageUrlTest, ThePlayerDeliversThePageAddressWithoutLoggingItsQuery) {
  TempFolder work;
  const std::filesystem::path root = work.path();
  std::filesystem::create_directories(root / "package");
  ChildProcess player({ORVANE_PLAYER, "--package", (root / "package").string(), "--data", (root / "data").string(),
                       "--frames", "3", "--fps", "0", "--page-url",
                       "https://games.example/play?lang=pt&token=s3cr3t#top"},
                      root / "player.log");
  ChildProcess::Exit exit = player.Wait(std::chrono::seconds(60));
  const std::string out = player.output();
  // The launcher itself cannot start from an empty package; the page's delivery does not depend on it.
  EXPECT_TRUE(exit.Exited(1)) << exit.Describe() << out;
  EXPECT_NE(out.find("OnUrlCallback = https://games.example/play\n"), std::string::npos) << out;
  EXPECT_NE(out.find("add key = lang  value = 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("add key = token  value = 10\n"), std::string::npos) << out;  // "s3cr3t#top"
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
  EXPECT_EQ(out.find("SendMessage"), std::string::npos) << out;

  std::ifstream settings(root / "data" / "settings.json");
  ASSERT_TRUE(settings) << out;
  EXPECT_EQ(nlohmann::json::parse(settings).value("languageid", 0), 2);
}

}  // namespace
}  // namespace Integration
