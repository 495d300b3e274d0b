// orvane-player: runs the app's first scene and the frame loop.
//
//   orvane-player --package DIR --data DIR [--platform NAME] [--frames N | --seconds S] [--fps N]
//                 [--frame-time S] [--screen WxH] [--screenshot FILE] [--screenshot-at N:FILE]...
//                 [--window] [--draw] [--frame-times FILE] [--page-url URL] [--java-classpath PATHS]
//                 [--require-update]
//
// --platform takes the names the update server's folders use (PathUtil::PlatformNames), as
// orvane-publish does; without it the player runs as the Linux desktop, with a warning.
//
// Headless by default; --window shows the frames in a window (SDL2) and feeds it the mouse.
// Closing the window ends the run as the end of --frames or --seconds does. A headless run draws
// no frame unless it is asked to: --draw (every frame, as a window would be fed) or --screenshot;
// the frame-time figures say which it was.
//
// Exits 0 when the hot-update module's entry point ran (or, with a first scene that holds no
// launcher, when the frames ran); non-zero with the reason otherwise (kExitCodes lists them).
// Prints the module download's progress while it runs (a bar on a terminal), and the boot time
// and frame-time figures on exit. Error lines start with "orvane-player: ".

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/PageMessage.h"
#include "engine/loop/Time.h"
#include "engine/platform/JavaBridge.h"
#include "engine/platform/Log.h"
#include "engine/platform/PackageArchive.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Screen.h"
#include "engine/platform/SplashScreen.h"
#include "engine/platform/Startup.h"
#include "engine/platform/Window.h"
#include "engine/ui/Renderer.h"
#include "launcher/boot/detail/FirstScene.h"
#include "launcher/boot/detail/LaunchReport.h"
#include "launcher/platform/WebGLManager.h"
#include "launcher/platform/WebGLReceiver.h"
#include "launcher/version/PathUtil.h"
#include "SdlWindow.h"

using namespace Engine;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::string package;
  std::string data;
  std::string platform;
  int64_t frames = 0;
  double seconds = 0;
  int fps = 60;
  bool quiet = false;
  std::string screenshot;
  std::vector<std::string> screenshotsAt;
  std::string screen;
  double frameTime = 0;
  std::string pageUrl;
  std::string javaClassPath;
  std::string safeArea;
  bool window = false;
  bool draw = false;
  std::string frameTimes;
  bool requireUpdate = false;
};

// "X,Y,W,H" in pixels, y from the bottom: four whole numbers, X and Y not negative, W and H
// positive. Absent for anything else.
std::optional<ScreenRect> ParseSafeArea(const std::string& text) {
  int values[4];
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != ',') return std::nullopt;
      ++at;
    }
    auto [next, ec] = std::from_chars(at, end, values[i]);
    if (ec != std::errc{} || next == at) return std::nullopt;
    at = next;
  }
  if (at != end || values[0] < 0 || values[1] < 0 || values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return ScreenRect{values[0], values[1], values[2], values[3]};
}

// Hands the page address to the app as a browser page does. The page's content holds the object
// "WebGLManager" with the receiver and the manager; made here (for the app's life) when missing.
void DeliverPageUrl(const std::string& url) {
  if (!GameObject::Find("WebGLManager")) {
    GameObject& object = GameObject::Create("WebGLManager");
    object.AddComponent<Orvane::WebGLReceiver>();
    object.AddComponent<Orvane::WebGLManager>();
    DontDestroyOnLoad(object);
  }
  SendMessage("WebGLManager", "OnUrlCallback", url);
}

// "WxH": two positive whole numbers of at most 16384. Absent for anything else.
std::optional<std::pair<int, int>> ParseScreen(const std::string& text) {
  int w = 0, h = 0;
  const char* end = text.data() + text.size();
  auto [x, ec] = std::from_chars(text.data(), end, w);
  if (ec != std::errc{} || x == end || *x != 'x') return std::nullopt;
  auto [last, ec2] = std::from_chars(x + 1, end, h);
  if (ec2 != std::errc{} || last != end || x + 1 == last) return std::nullopt;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
  return std::pair{w, h};
}

// "N:FILE": a frame number from 1 and a file name that is not empty.
std::optional<std::pair<int64_t, std::string>> ParseScreenshotAt(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  int64_t frame = 0;
  auto [at, ec] = std::from_chars(text.data(), text.data() + colon, frame);
  if (ec != std::errc{} || at != text.data() + colon || frame < 1) return std::nullopt;
  return std::pair{frame, text.substr(colon + 1)};
}

// The module download's progress on stdout: a bar redrawn in place on a terminal, otherwise a
// line at each tenth reached; 100 % is shown once, when the last byte is in.
class ProgressLine {
 public:
  ProgressLine() : terminal_(::isatty(::fileno(stdout)) == 1) {}

  void Show(uint64_t done, uint64_t total) {
    if (total == 0 || done == shownBytes_ || finished_) return;
    shownBytes_ = done;
    const int percent = done >= total ? 100 : static_cast<int>(done * 100 / total);
    if (terminal_) {
      constexpr int Width = 30;
      const int filled = percent * Width / 100;
      std::printf("\rorvane-player: module download [%s%s] %3d%% (%llu of %llu bytes)%s",
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(Width - filled), '.').c_str(), percent,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  percent == 100 ? "\n" : "");
    } else if (percent / 10 > shownTenths_ || percent == 100) {
      shownTenths_ = percent / 10;
      std::printf("orvane-player: module download %d%% (%llu of %llu bytes)\n", percent,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    }
    finished_ = percent == 100;
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  uint64_t shownBytes_ = 0;
  int shownTenths_ = -1;
  bool finished_ = false;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The --help footer: every code main returns.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    the module's entry point ran (the app then quit with 0, or the frames or seconds ran out);\n"
    "       with a first scene that holds no launcher, the frames ran\n"
    "  N    the entry point ran and the app quit with code N (Application::Quit)\n"
    "  1    the module's entry point did not run (the reason is printed)\n"
    "  2    an unknown --platform, or the data folder cannot be created\n"
    "  3    --window: the window could not be opened (the reason is printed)\n"
    "  4    the entry point ran, but a --screenshot-at frame was never reached, or a screenshot or the\n"
    "       --frame-times file could not be written (each is named on stderr)\n"
    "  5    --require-update: the entry point ran, but no update was taken (the start's summary says why)\n"
    "  1xx  a bad command line: 104 a value of the wrong type, 105 a value that fails its check\n"
    "       (--package not a folder, --frames not positive), 106 a required option missing,\n"
    "       108 --frames with --seconds, 109 an unexpected argument, 114 an option without its value";

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"orvane-player: boots the app's first scene and runs the frame loop"};
  app.set_version_flag("--version", "orvane-player " ORVANE_VERSION);
  app.footer(kExitCodes);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("orvane-player: ") + e.what() + " (see --help)\n";
  });
  app.add_option("--package", o.package,
                 "package data folder (read-only app files), or an APK-shaped archive whose assets/ folder holds it")
      ->required()
      ->check(CLI::ExistingPath);
  app.add_option("--data", o.data, "persistent data folder (created when missing)")->required();
  app.add_option("--platform", o.platform,
                 "platform to run as, named as the update server's folders are: " + Orvane::PathUtil::PlatformNameList() +
                     " (default StandaloneLinux64, with a warning)");
  auto* framesOpt = app.add_option("--frames", o.frames, "stop after this many frames")->check(CLI::PositiveNumber);
  app.add_option("--seconds", o.seconds, "stop after this many seconds")->check(CLI::PositiveNumber)->excludes(framesOpt);
  app.add_option("--fps", o.fps, "frame-rate cap; 0 runs frames unthrottled")->check(CLI::NonNegativeNumber)->capture_default_str();
  app.add_flag("--quiet", o.quiet, "log only warnings and errors");
  app.add_option("--screenshot", o.screenshot, "draw frames and save the last one as a PNG on exit");
  app.add_option("--screenshot-at", o.screenshotsAt, "draw frame N (from 1) and save it as a PNG (repeatable)")
      ->type_name("N:FILE")
      ->check(CLI::Validator(
          [](std::string& value) {
            return ParseScreenshotAt(value) ? std::string() : "expected N:FILE, N a frame number from 1";
          },
          "N:FILE"));
  app.add_option("--screen", o.screen, "the screen's size in pixels (default 1080x1920)")
      ->check(CLI::Validator(
          [](std::string& value) {
            return ParseScreen(value) ? std::string() : "expected WxH, whole numbers from 1 to 16384";
          },
          "WxH"));
  app.add_option("--frame-time", o.frameTime,
                 "run on a manual clock: every frame advances time by exactly this many seconds")
      ->check(CLI::PositiveNumber);
  app.add_flag("--window", o.window, "show the frames in a window that takes the mouse (headless otherwise)");
  app.add_option("--frame-times", o.frameTimes, "write each frame's time as CSV lines \"frame,ms,drawn\" to FILE on exit");
  app.add_flag("--draw", o.draw, "draw every frame headless too, as a window would show them (frame-time figures then include drawing)");
  app.add_flag("--require-update", o.requireUpdate,
               "exit 5 unless the update check took a release and its module ran (for CI)");
  app.add_option("--page-url", o.pageUrl, "the hosting page's address, delivered once the first scene is up");
  app.add_option("--java-classpath", o.javaClassPath, "class path of the JVM the Java bridge starts (default: $ORVANE_JAVA_CLASSPATH)");
  app.add_option("--safe-area", o.safeArea, "the screen's safe area in pixels, X,Y,W,H with Y from the bottom")
      ->check(CLI::Validator(
          [](std::string& value) {
            return ParseSafeArea(value) ? std::string() : "expected X,Y,W,H: whole numbers, X and Y not negative, W and H positive";
          },
          "X,Y,W,H"));
  CLI11_PARSE(app, argc, argv);

  if (o.platform.empty()) {
    o.platform = "StandaloneLinux64";
    std::fprintf(stderr, "orvane-player: warning: no --platform: running as %s, which asks the update server's "
                 "version/%s/ folder\n", o.platform.c_str(), o.platform.c_str());
  }
  auto platform = Orvane::PathUtil::PlatformOfName(o.platform);
  if (!platform) {
    std::fprintf(stderr, "orvane-player: unknown platform \"%s\" (the names are %s)\n", o.platform.c_str(),
                 Orvane::PathUtil::PlatformNameList().c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.data, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-player: cannot create the data folder %s: %s\n", o.data.c_str(), ec.message().c_str());
    return 2;
  }
  Log::MarkMainThread();
  if (o.quiet) Log::SetStderrMinimum(LogType::Warning);
  Platform::platform(*platform);
  Platform::packageDataPath(std::filesystem::absolute(o.package).lexically_normal().string());
  Platform::persistentDataPath(std::filesystem::absolute(o.data).lexically_normal().string());
  if (Platform::packageDataPath().size() > 1 && Platform::packageDataPath().back() == '/')
    Platform::packageDataPath(Platform::packageDataPath().substr(0, Platform::packageDataPath().size() - 1));
  // An archive package is read as Android reads one: its assets/ folder through archive addresses.
  if (std::filesystem::is_regular_file(Platform::packageDataPath(), ec))
    Platform::packageDataPath(PackageArchive::FolderAddress(Platform::packageDataPath()));
  if (Platform::persistentDataPath().size() > 1 && Platform::persistentDataPath().back() == '/')
    Platform::persistentDataPath(Platform::persistentDataPath().substr(0, Platform::persistentDataPath().size() - 1));

  if (!o.screenshot.empty() || o.window || o.draw) Renderer::Enable(true);
  if (!o.javaClassPath.empty()) JavaBridge::ClassPath(o.javaClassPath);
  if (!o.safeArea.empty()) Screen::safeArea(*ParseSafeArea(o.safeArea));
  if (!o.screen.empty()) {
    const auto [w, h] = *ParseScreen(o.screen);
    Screen::SetResolution(w, h);
  }
  // Frames to draw and save on their own, in frame order (the last one named wins a frame).
  std::map<int64_t, std::string> shotsAt;  // those not taken yet
  bool shotsFailed = false;                 // one could not be written, or its frame never came
  for (const std::string& shot : o.screenshotsAt) {
    auto [frame, file] = *ParseScreenshotAt(shot);
    shotsAt[frame] = file;
  }
  if (o.frameTime > 0) Application::UseManualClock();

  // Start-up: hooks before the splash screen (before the window opens, so that work they hand
  // to other threads, such as decoding the start screen's pictures, overlaps opening it), the
  // splash screen, the first scene.
  Startup::Run(LoadPoint::BeforeSplashScreen);
  std::unique_ptr<Window> window;
  if (o.window) {
    auto opened = Player::OpenWindow("orvane-player", Screen::width(), Screen::height());
    if (!opened) {
      std::fprintf(stderr, "orvane-player: --window: %s\n", opened.error.c_str());
      return 3;
    }
    window = std::move(*opened);
  }

  SplashScreen::Begin();
  Startup::Run(LoadPoint::BeforeSceneLoad);
  Orvane::RegisterFirstScene();
  Scene::Load("first");
  Startup::Run(LoadPoint::AfterSceneLoad);
  if (!o.pageUrl.empty()) DeliverPageUrl(o.pageUrl);

  std::vector<double> frameMs;
  std::vector<bool> frameDrawn;  // whether the renderer drew frame i (headless runs draw only when asked)
  int64_t moduleFrom = -1;       // the first frame after the one in which the module's entry point ran
  const auto start = Clock::now();
  const auto frameBudget = o.fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.fps))
                                     : Clock::duration::zero();
  auto next = start;
  ProgressLine progress;
  for (;;) {
    auto begin = Clock::now();
    if (window && !window->PumpEvents()) break;  // closed
    if (o.frameTime > 0) Application::Step(o.frameTime);
    else Application::Frame();
    progress.Show(LaunchReport::Get().downloadedBytes, LaunchReport::Get().downloadSize);
    SplashScreen::Update(Time::unscaledDeltaTime());
    if (window) {
      std::shared_ptr<Texture2D> frame = Renderer::Active().Capture();
      window->Present(frame->pixels().data(), frame->width(), frame->height());
    }
    frameMs.push_back(Ms(Clock::now() - begin));
    frameDrawn.push_back(Renderer::enabled());
    if (moduleFrom < 0 && LaunchReport::Get().entryPointRan) moduleFrom = static_cast<int64_t>(frameMs.size());
    if (auto shot = shotsAt.find(Time::frameCount()); shot != shotsAt.end()) {
      // Drawn after the frame, so it shows the frame's end state; outside the frame-time figures.
      if (!Renderer::enabled()) Renderer::Active().Render();
      if (Renderer::Active().SaveScreenshot(shot->second)) {
        std::printf("orvane-player: screenshot of frame %lld %s\n", static_cast<long long>(shot->first), shot->second.c_str());
      } else {
        std::fprintf(stderr, "orvane-player: the screenshot %s could not be written\n", shot->second.c_str());
        shotsFailed = true;
      }
      shotsAt.erase(shot);
    }
    if (Application::QuitRequested()) break;
    if (o.frames > 0 && Time::frameCount() >= o.frames) break;
    if (o.seconds > 0 && Ms(Clock::now() - start) >= o.seconds * 1000.0) break;
    if (o.fps > 0) {
      next += frameBudget;
      auto now = Clock::now();
      if (next > now) std::this_thread::sleep_until(next);
      else next = now;  // behind: do not try to catch up
    }
  }
  const double totalMs = Ms(Clock::now() - start);
  if (!o.screenshot.empty()) {
    if (Renderer::Active().SaveScreenshot(o.screenshot)) {
      std::printf("orvane-player: screenshot %s\n", o.screenshot.c_str());
    } else {
      std::fprintf(stderr, "orvane-player: the screenshot %s could not be written\n", o.screenshot.c_str());
      shotsFailed = true;
    }
  }
  // A frame asked for that the run never reached: the picture the caller waits for does not exist.
  for (const auto& [frame, file] : shotsAt) {
    std::fprintf(stderr, "orvane-player: --screenshot-at %lld:%s: the run ended after frame %lld; no screenshot written\n",
                 static_cast<long long>(frame), file.c_str(), static_cast<long long>(Time::frameCount()));
    shotsFailed = true;
  }

  // Frame-time figures over frames [from, end), saying how many of them were drawn: a headless run
  // that draws nothing times only the frame loop.
  struct Figures {
    size_t count = 0, drawn = 0;
    double median = 0, worst = 0;
    int64_t worstFrame = 0;  // from 1
  };
  auto figures = [&](size_t from) {
    Figures f;
    if (from >= frameMs.size()) return f;
    std::vector<double> sorted(frameMs.begin() + static_cast<std::ptrdiff_t>(from), frameMs.end());
    f.count = sorted.size();
    f.drawn = static_cast<size_t>(std::count(frameDrawn.begin() + static_cast<std::ptrdiff_t>(from), frameDrawn.end(), true));
    auto worstAt = std::max_element(frameMs.begin() + static_cast<std::ptrdiff_t>(from), frameMs.end());
    f.worst = *worstAt;
    f.worstFrame = worstAt - frameMs.begin() + 1;
    std::sort(sorted.begin(), sorted.end());
    f.median = sorted[sorted.size() / 2];
    return f;
  };
  auto drawnText = [](const Figures& f) {
    if (f.drawn == f.count) return std::string("all drawn");
    if (f.drawn == 0) return std::string("none drawn (headless: --draw draws them)");
    return std::to_string(f.drawn) + " of them drawn";
  };
  if (!o.frameTimes.empty()) {
    std::FILE* out = std::fopen(o.frameTimes.c_str(), "w");
    if (!out) {
      std::fprintf(stderr, "orvane-player: --frame-times %s: cannot write the file\n", o.frameTimes.c_str());
      shotsFailed = true;
    } else {
      std::fprintf(out, "frame,ms,drawn\n");
      for (size_t i = 0; i < frameMs.size(); ++i) std::fprintf(out, "%zu,%.3f,%d\n", i + 1, frameMs[i], frameDrawn[i] ? 1 : 0);
      if (std::fclose(out) != 0) {
        std::fprintf(stderr, "orvane-player: --frame-times %s: cannot write the file\n", o.frameTimes.c_str());
        shotsFailed = true;
      }
    }
  }
  const Figures all = figures(0);
  const double worstAfterFirst = frameMs.size() > 1 ? *std::max_element(frameMs.begin() + 1, frameMs.end()) : 0;
  const LaunchReport& report = LaunchReport::Get();
  std::printf("orvane-player: %zu frames in %.1f ms, %s; frame time median %.3f ms, worst %.3f ms (frame %lld), "
              "worst after the first frame %.3f ms\n",
              all.count, totalMs, drawnText(all).c_str(), all.median, all.worst, static_cast<long long>(all.worstFrame),
              worstAfterFirst);
  if (moduleFrom >= 0) {
    // The frames the module drew, from the one after its entry point ran.
    const Figures module = figures(static_cast<size_t>(moduleFrom));
    if (module.count > 0)
      std::printf("orvane-player: the module's frames %lld to %zu, %s: frame time median %.3f ms, worst %.3f ms "
                  "(frame %lld)\n",
                  static_cast<long long>(moduleFrom + 1), frameMs.size(), drawnText(module).c_str(), module.median,
                  module.worst, static_cast<long long>(module.worstFrame));
  }
  int exitCode = 0;
  if (report.launcherPresent) {
    if (report.entryPointRan) {
      std::printf("orvane-player: boot to entry point %.1f ms, %lld frames\n", report.entrySeconds * 1000.0,
                  static_cast<long long>(report.entryFrame));
      // For timing the whole process from outside: the clock a caller read before starting it.
      std::printf("orvane-player: entry point returned at %.6f s since the epoch\n", report.entryReturnedAt);
      exitCode = Application::ExitCode();
      if (o.requireUpdate && !report.updateTaken) {
        std::fprintf(stderr, "orvane-player: --require-update: no update was taken (%s)\n", report.summary.c_str());
        if (exitCode == 0) exitCode = 5;
      }
    } else {
      if (!report.entryPointError.empty())
        std::printf("orvane-player: the module's entry point threw: %s\n", report.entryPointError.c_str());
      else
        std::printf("orvane-player: the module's entry point did not run: %s\n",
                    report.failure.empty() ? "the launch did not finish in time" : report.failure.c_str());
      exitCode = 1;
    }
  } else {
    exitCode = Application::ExitCode();
  }
  if (exitCode == 0 && shotsFailed) exitCode = 4;
  std::fflush(stdout);
  Application::Reset();
  window.reset();
  return exitCode;
}
