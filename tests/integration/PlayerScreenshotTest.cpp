// orvane-player --screenshot-at N:FILE and --screen WxH: the frames named are drawn at the size
// asked and saved as PNG files; malformed values are refused on the command line. No update
// server is needed: the launcher's own start fails without a package, the frames still run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/Texture2D.h"
#include "integration/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TempDir.h"

namespace Integration {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Player(const fs::path& root, std::vector<std::string> extra) {
  fs::create_directories(root / "package");
  std::vector<std::string> argv{ORVANE_PLAYER, "--package", (root / "package").string(), "--data",
                                (root / "data").string(), "--frames", "4", "--fps", "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(PlayerScreenshotTest, SavesEachNamedFrameAtTheScreenSize) {
  TempFolder work;
  const fs::path root = work.path();
  ChildProcess player(Player(root, {"--screen", "64x32", "--screenshot-at", "2:" + (root / "two.png").string(),
                                    "--screenshot-at", "4:" + (root / "four.png").string(), "--screenshot-at",
                                    "9:" + (root / "nine.png").string()}),
                      root / "player.log");
  ChildProcess::Exit exit = player.Wait(std::chrono::seconds(60));
  const std::string out = player.output();
  EXPECT_TRUE(exit.Exited(1)) << exit.Describe() << out;  // the empty package: no module ran
  for (const char* name : {"two.png", "four.png"}) {
    if (!fs::exists(root / name)) {
      ADD_FAILURE() << name << " was not written\n" << out;
      continue;
    }
    const std::string bytes = TestSupport::ReadFile(root / name);
    Engine::Texture2D shot;
    ASSERT_TRUE(shot.LoadImage(std::vector<uint8_t>(bytes.begin(), bytes.end()))) << name << "\n" << out;
    EXPECT_EQ(shot.width(), 64);
    EXPECT_EQ(shot.height(), 32);
  }
  EXPECT_NE(out.find("orvane-player: screenshot of frame 2 "), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root / "nine.png")) << "frame 9 never ran";
  EXPECT_NE(out.find("orvane-player: --screenshot-at 9:" + (root / "nine.png").string() +
                     ": the run ended after frame 4; no screenshot written"),
            std::string::npos)
      << out;
}

TEST(PlayerScreenshotTest, RefusesMalformedValues) {
  for (std::vector<std::string> bad : {std::vector<std::string>{"--screen", "0x32"}, {"--screen", "64"},
                                       {"--screen", "64x32x2"}, {"--screen", "-4x32"},
                                       {"--screenshot-at", "0:a.png"}, {"--screenshot-at", "3:"},
                                       {"--screenshot-at", "a.png"}, {"--frame-time", "0"}}) {
    TempFolder work;
    ChildProcess player(Player(work.path(), bad), fs::path(work.path()) / "player.log");
    ChildProcess::Exit exit = player.Wait(std::chrono::seconds(60));
    EXPECT_TRUE(exit.Exited(105)) << bad[0] << " " << bad[1] << ": " << exit.Describe() << player.output();
  }
}

}  // namespace
}  // namespace Integration
