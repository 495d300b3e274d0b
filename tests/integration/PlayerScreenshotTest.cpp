// orvane-player --screenshot-at N:FILE and --screen WxH: the frames named are drawn at the size
// asked and saved as PNG files; malformed values are refused on the command line. No update
// server is needed: the launcher's own start fails without a package, the frames still run.
//
// Also what the player's pictures show of the sample module: its screen replaces the start
// screen (LoadHotDataDll::HideStartScreen), and the README's pictures are the frames
// scripts/pictures.sh makes of the demo release today.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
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

// The frame-time line says whether the frames were drawn: a headless run draws none unless --draw
// asks; --frame-times writes each frame's time and whether it was drawn.
TEST(PlayerScreenshotTest, FrameTimeFiguresSayWhetherTheFramesWereDrawn) {
  struct Case {
    std::vector<std::string> extra;
    const char* says;
    const char* drawnColumn;
  };
  for (const Case& c : {Case{{}, ", none drawn (headless: --draw draws them); frame time median ", ",0"},
                        Case{{"--draw"}, ", all drawn; frame time median ", ",1"}}) {
    TempFolder work;
    const fs::path root = work.path();
    std::vector<std::string> extra = c.extra;
    extra.insert(extra.end(), {"--screen", "64x32", "--frame-times", (root / "times.csv").string()});
    ChildProcess player(Player(root, extra), root / "player.log");
    ChildProcess::Exit exit = player.Wait(std::chrono::seconds(60));
    const std::string out = player.output();
    EXPECT_TRUE(exit.Exited(1)) << exit.Describe() << out;  // the empty package: no module ran
    EXPECT_NE(out.find(std::string("orvane-player: 4 frames in ")), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    const std::string times = TestSupport::ReadFile(root / "times.csv");
    EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 5) << times;  // the header and four frames
    EXPECT_EQ(times.rfind("\n4,"), times.rfind('\n', times.size() - 2)) << times;  // the last line is frame 4's
    EXPECT_EQ(times.substr(times.size() - 3), std::string(c.drawnColumn) + "\n") << times;
  }
}

// A PNG file decoded; a test failure names it when it cannot be.
std::unique_ptr<Engine::Texture2D> Picture(const fs::path& file) {
  const std::string bytes = TestSupport::ReadFile(file);
  auto picture = std::make_unique<Engine::Texture2D>();
  EXPECT_TRUE(picture->LoadImage(std::vector<uint8_t>(bytes.begin(), bytes.end()))) << file << " is not a picture";
  return picture;
}

bool Near(Engine::Color32 a, Engine::Color32 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The module's own screen takes the start screen's place: 1.0.0, which has none, leaves the start
// screen up (the generated gold logo, the purple background); 1.0.1 hides it once its wheel is up,
// and its last frame shows the camera's dark blue there. Each run goes until its module asks the
// player to finish; --screenshot saves that last frame.
TEST(PlayerScreenshotTest, TheSampleModuleHidesTheStartScreenUnderItsOwnScreen) {
  const Engine::Color32 gold{255, 199, 51, 255}, camera{18, 23, 51, 255};
  for (const char* module : {HOTUPDATE_1_0_0, HOTUPDATE_1_0_1}) {
    const bool own = std::string(module) == HOTUPDATE_1_0_1;
    SCOPED_TRACE(own ? "1.0.1" : "1.0.0");
    TempFolder work;
    const fs::path root = work.path();
    ChildProcess keygen({ORVANE_PUBLISH, "keygen", "--out", (root / "keys").string()}, root / "keygen.log");
    ASSERT_TRUE(keygen.Wait(std::chrono::seconds(60)).Exited(0)) << keygen.output();
    // No update server: the launcher runs the package's module.
    ChildProcess package({ORVANE_PUBLISH, "package", "--out", (root / "package").string(), "--platform", "Android",
                          "--channel", "1", "--version", "1.0.0", "--module", module, "--release-pub",
                          (root / "keys" / "release.pub").string(), "--update-url", "http://127.0.0.1:9/ClientUpdate"},
                         root / "package.log");
    ASSERT_TRUE(package.Wait(std::chrono::seconds(60)).Exited(0)) << package.output();
    ChildProcess player({ORVANE_PLAYER, "--package", (root / "package").string(), "--data", (root / "data").string(),
                         "--platform", "Android", "--fps", "0", "--frame-time", "0.0166666667", "--frames", "3000",
                         "--screen", "216x384", "--screenshot", (root / "last.png").string()},
                        root / "player.log");
    ChildProcess::Exit exit = player.Wait(std::chrono::seconds(240));
    const std::string out = player.output();
    ASSERT_TRUE(exit.Exited(0)) << exit.Describe() << out;
    ASSERT_NE(out.find(own ? "HotUpdate 1.0.1: done after" : "HotUpdate 1.0.0: done after"), std::string::npos) << out;
    const std::unique_ptr<Engine::Texture2D> shot = Picture(root / "last.png");
    const Engine::Texture2D& last = *shot;
    ASSERT_EQ(last.width(), 216);
    // A point of the logo's gold (its left part, 400 x 200 units centred a quarter down the screen,
    // at 0.2 pixels a unit) and a point of the background by the left edge.
    const Engine::Color32 logo = last.GetPixel32(75, 96), edge = last.GetPixel32(2, 300);  // rows from the top
    if (own) {
      EXPECT_TRUE(Near(logo, camera, 6)) << "logo place: " << int(logo.r) << "," << int(logo.g) << "," << int(logo.b);
      EXPECT_TRUE(Near(edge, camera, 6)) << "edge: " << int(edge.r) << "," << int(edge.g) << "," << int(edge.b);
    } else {
      EXPECT_TRUE(Near(logo, gold, 12)) << "logo place: " << int(logo.r) << "," << int(logo.g) << "," << int(logo.b);
      EXPECT_FALSE(Near(edge, camera, 6)) << "the start screen's background, not the camera's";
    }
  }
}

// Every picture the README shows is one that scripts/pictures.sh makes from the demo release with
// this build's player, and the committed file still shows what it makes (within a small
// tolerance: a few pixels may differ by a few levels between compilers). Run
// "bash scripts/pictures.sh" after a change to what the demo shows, and commit its pictures.
TEST(PlayerScreenshotTest, ReadmePicturesAreTheDemosFrames) {
  const fs::path repo = fs::path(ORVANE_DOCS).parent_path();
  const fs::path build = fs::path(ORVANE_PLAYER).parent_path().parent_path();
  TempFolder work;
  const fs::path made = fs::path(work.path()) / "pictures";
  ChildProcess script({"/bin/bash", (repo / "scripts" / "pictures.sh").string(), "--build", build.string(), "--out",
                       made.string()},
                      fs::path(work.path()) / "pictures.log");
  ChildProcess::Exit exit = script.Wait(std::chrono::seconds(300));
  ASSERT_TRUE(exit.Exited(0)) << exit.Describe() << "\n" << script.output();

  // The pictures the README names, and those committed beside them: the same set.
  const std::string readme = TestSupport::ReadFile(repo / "README.md");
  std::set<std::string> named, committed;
  const std::regex reference(R"(docs/pictures/([A-Za-z0-9_.-]+\.png))");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), reference); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1]);
  for (const fs::directory_entry& entry : fs::directory_iterator(repo / "docs" / "pictures"))
    if (entry.path().extension() == ".png") committed.insert(entry.path().filename().string());
  ASSERT_FALSE(named.empty()) << "the README names no picture";
  EXPECT_EQ(named, committed) << "docs/pictures holds a picture the README does not show, or lacks one it does";

  for (const std::string& name : named) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(made / name)) << "scripts/pictures.sh does not make " << name << "\n" << script.output();
    const std::unique_ptr<Engine::Texture2D> fresh = Picture(made / name), kept = Picture(repo / "docs" / "pictures" / name);
    const Engine::Texture2D &now = *fresh, &then = *kept;
    ASSERT_EQ(now.width(), then.width());
    ASSERT_EQ(now.height(), then.height());
    int64_t differing = 0;
    int worst = 0;
    for (int y = 0; y < now.height(); ++y) {
      for (int x = 0; x < now.width(); ++x) {
        const Engine::Color32 a = now.GetPixel32(x, y), b = then.GetPixel32(x, y);
        const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        worst = std::max(worst, d);
        if (d > 16) ++differing;
      }
    }
    const int64_t pixels = static_cast<int64_t>(now.width()) * now.height();
    EXPECT_LE(differing * 5000, pixels) << name << " is stale: " << differing << " of " << pixels
                                        << " pixels differ by more than 16 levels (worst " << worst
                                        << "); make the pictures again with bash scripts/pictures.sh";
  }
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
