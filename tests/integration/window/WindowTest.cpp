// orvane-player --window in a virtual X server: the window shows the frames, and a click on it
// reaches the scene through Input and the event system. The test starts its own Xvfb on a free
// display, boots a package whose module is ClickScene (a red square that turns green when
// clicked), clicks the square with xdotool and reads the window's pixels back from the X server.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/ui/Texture2D.h"
#include "integration/ChildProcess.h"
#include "samples/hotupdate/Effects.h"
#include "support/Nginx.h"
#include "support/TempDir.h"

namespace Integration {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kWatchdog{60};

std::optional<fs::path> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Polls `ready` until it holds or the watchdog's time has passed. The X server and the player are
// other processes with no event to wait on here, so the check repeats at a short interval.
template <class F>
bool Eventually(F ready) {
  const auto deadline = Clock::now() + kWatchdog;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool Near(int rr, int gg, int bb) const { return std::abs(r - rr) < 40 && std::abs(g - gg) < 40 && std::abs(b - bb) < 40; }
};

std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window not mapped yet reads as no pixel

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfbPath = FindProgram("Xvfb");
    if (!xvfbPath) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): the window is not tested";
    xdotoolPath = FindProgram("xdotool");
    ASSERT_TRUE(xdotoolPath) << "xdotool is not installed (scripts/setup.sh installs it)";

    // -displayfd: Xvfb picks a free display and writes its number on stdout once it accepts clients.
    xvfb = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfbPath->string(), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        work / "xvfb.log");
    std::string display;
    ASSERT_TRUE(Eventually([&] {
      // The number is complete once its line has ended.
      const std::string out = xvfb->output();
      for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
      }
      return !display.empty() || !xvfb->running();
    }));
    ASSERT_FALSE(display.empty()) << "Xvfb did not start:\n" << xvfb->output();
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's software renderer: on a virtual display OpenGL is Mesa's llvmpipe, which is slower
    // to start and to draw with, and not what is tested here.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    // SDL's video start-up connects to the D-Bus session bus. With none named, libdbus starts one
    // for the X display ("autolaunch"), and with several such starts at once that start could
    // block the player in SDL_InitSubSystem for good. A bus address that cannot be reached fails
    // at once instead, and SDL goes on without the bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (work / "no-bus").string()).c_str(), 1);
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr) << "cannot connect to " << display;
    XSetErrorHandler(IgnoreXErrors);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
    ::unsetenv("DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_RENDER_DRIVER");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // Runs a tool to its end; a failure stops the test with its output.
  std::string Run(std::vector<std::string> argv, const std::string& log) {
    ChildProcess tool(std::move(argv), work / log);
    ChildProcess::Exit exit = tool.Wait(kWatchdog);
    if (!exit.Exited(0)) throw std::runtime_error(tool.commandLine() + ": " + exit.Describe() + "\n" + tool.output());
    return tool.output();
  }

  // The package of a first start whose module is ClickScene; its update server is not there, so
  // the launcher runs the package's module.
  void MakePackage(const char* module = CLICK_SCENE) {
    Run({ORVANE_PUBLISH, "keygen", "--out", (work / "keys").string()}, "keygen.log");
    const std::string dead = "http://127.0.0.1:" + std::to_string(TestSupport::NginxServer::UnusedPort()) + "/ClientUpdate";
    Run({ORVANE_PUBLISH, "package", "--out", (work / "package").string(), "--platform", "Android", "--channel", "1",
         "--version", "1.0.0", "--module", module, "--release-pub", (work / "keys" / "release.pub").string(),
         "--update-url", dead},
        "package.log");
  }

  // The player's window once it is mapped, found by its title, and its attributes; 0 when they
  // cannot be read.
  Window PlayerWindow(ChildProcess& player, XWindowAttributes& attributes) {
    std::string found;
    try {
      found = Run({xdotoolPath->string(), "search", "--sync", "--onlyvisible", "--name", "^orvane-player$"}, "search.log");
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + "the player " + (player.running() ? "still runs" : "has ended") +
                               "; its output:\n" + player.output());
    }
    const Window window = std::stoul(found.substr(0, found.find('\n')));
    return XGetWindowAttributes(x, window, &attributes) ? window : 0;
  }

  Rgb Pixel(Window window, int px, int py) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {};
    const unsigned long p = XGetPixel(image, 0, 0);
    auto channel = [&](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++shift;
      return mask ? static_cast<int>(((p >> shift) & mask) * 255 / mask) : 0;
    };
    Rgb c{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return c;
  }

  TestSupport::TempDir work{"orvane-window"};
  std::optional<fs::path> xvfbPath, xdotoolPath;
  std::unique_ptr<ChildProcess> xvfb;
  Display* x = nullptr;
};

TEST_F(WindowTest, TheWindowShowsTheFramesAndAClickReachesTheScene) {
  MakePackage();
  const fs::path shot = work / "shot.png";
  ChildProcess player({ORVANE_PLAYER, "--package", (work / "package").string(), "--data", (work / "data").string(),
                       "--platform", "Android", "--window", "--seconds", "50", "--screenshot", shot.string()},
                      work / "player.log");

  XWindowAttributes attributes{};
  const Window window = PlayerWindow(player, attributes);
  ASSERT_NE(window, 0u);
  const int cx = attributes.width / 2, cy = attributes.height / 2;
  // The whole 1080 × 1920 screen, scaled into the virtual display's 1024 rows.
  EXPECT_LE(attributes.height, 1024);
  EXPECT_NEAR(static_cast<double>(attributes.width) / attributes.height, 1080.0 / 1920.0, 0.01);

  Rgb now;
  ASSERT_TRUE(Eventually([&] { return (now = Pixel(window, cx, cy)).Near(255, 0, 0) || !player.running(); }))
      << "the square never showed; centre " << now << "\n" << player.output();
  ASSERT_TRUE(player.running()) << player.output();
  EXPECT_FALSE(Pixel(window, 2, 2).Near(255, 0, 0)) << "the square is in the middle only";

  Run({xdotoolPath->string(), "mousemove", "--window", std::to_string(window), std::to_string(cx), std::to_string(cy),
       "click", "1"},
      "click.log");
  ASSERT_TRUE(Eventually([&] { return (now = Pixel(window, cx, cy)).Near(0, 255, 0) || !player.running(); }))
      << "the click did not turn the square green; centre " << now << "\n" << player.output();

  // SIGTERM reaches the window as a request to close: the run ends as at the end of its seconds.
  ::kill(player.pid(), SIGTERM);
  ChildProcess::Exit exit = player.Wait(kWatchdog);
  const std::string out = player.output();
  EXPECT_TRUE(exit.Exited(0)) << exit.Describe() << "\n" << out;
  EXPECT_NE(out.find("ClickScene: clicked"), std::string::npos) << out;
  EXPECT_NE(out.find("orvane-player: boot to entry point"), std::string::npos) << out;

  // The last frame, as the player saved it, shows the green square too.
  const std::string png = TestSupport::ReadFile(shot);
  Engine::Texture2D frame;
  ASSERT_TRUE(frame.LoadImage(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size())));
  ASSERT_EQ(frame.width(), 1080);
  EXPECT_EQ(frame.GetPixel32(540, 960), (Engine::Color32{0, 255, 0, 255}));
}

// The sample module's effects in the window (RippleScene): a click anywhere reaches their
// ClickEmit, which starts a ripple from the lucky wheel's hub on the camera's picture. The module
// ends the run PressFrames (10) frames after the press, on a manual clock of 40 ms a frame, so the
// player's last frame shows the ring 0.4 s old (one frame either way, by the order of the frame's
// updates) whatever the machine's load: the test waits on what the player reports (its log, its
// exit, its last frame), never on time.
TEST_F(WindowTest, AClickOnTheSamplesEffectsStartsARippleFromTheWheelsHub) {
  MakePackage(RIPPLE_SCENE);
  const fs::path shot = work / "last.png";
  ChildProcess player({ORVANE_PLAYER, "--package", (work / "package").string(), "--data", (work / "data").string(),
                       "--platform", "Android", "--window", "--seconds", "300", "--frame-time", "0.04", "--screen",
                       "540x960", "--screenshot", shot.string()},
                      work / "player.log");
  XWindowAttributes attributes{};
  const Window window = PlayerWindow(player, attributes);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(Eventually([&] { return player.output().find("RippleScene: ready") != std::string::npos || !player.running(); }));
  ASSERT_TRUE(player.running()) << player.output();

  Run({xdotoolPath->string(), "mousemove", "--window", std::to_string(window), std::to_string(attributes.width / 2),
       std::to_string(attributes.height / 5), "click", "1"},
      "click.log");
  ChildProcess::Exit exit = player.Wait(kWatchdog);
  const std::string out = player.output();
  ASSERT_TRUE(exit.Exited(0)) << exit.Describe() << " (the click did not end the run)\n" << out;
  EXPECT_NE(out.find("press mouse ."), std::string::npos) << "ClickEmit did not see the press\n" << out;
  EXPECT_NE(out.find("RippleScene: done at frame"), std::string::npos) << out;

  const std::string png = TestSupport::ReadFile(shot);
  Engine::Texture2D frame;
  ASSERT_TRUE(frame.LoadImage(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size())));
  ASSERT_EQ(frame.width(), 540);
  ASSERT_EQ(frame.height(), 960);
  // The row through the hub, at half the canvas's scale (rows from the top). A ring's front
  // travels 0.45 x 1.25 screen heights a second and its waves fill 0.15 behind it: at 0.36 to
  // 0.44 s the front is 194 to 238 pixels out and the waves reach in to 94 at most. Beyond the
  // wheel (105 pixels) and inside that, crests lighten the plain background on both sides; past
  // the front it is as it was.
  const int hubX = static_cast<int>(HotUpdate::EffectsLayout::HubX / 2);
  const int hubY = 960 - static_cast<int>(HotUpdate::EffectsLayout::HubY / 2);
  const Engine::Color32 background = frame.GetPixel32(2, hubY);
  auto differs = [&](int x, int tolerance) {
    const Engine::Color32 c = frame.GetPixel32(x, hubY);
    return std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b) > tolerance;
  };
  for (int side : {-1, 1}) {
    SCOPED_TRACE(side < 0 ? "left of the hub" : "right of the hub");
    int lit = 0;
    for (int d = 112; d <= 185; ++d) lit += differs(hubX + side * d, 20) ? 1 : 0;
    EXPECT_GE(lit, 3) << "no wave of a ring between the wheel and its front\n" << out;
    for (int d = 246; d <= 267; ++d) EXPECT_FALSE(differs(hubX + side * d, 3)) << "past the front, " << d << " pixels out";
  }
}

}  // namespace
}  // namespace Integration
