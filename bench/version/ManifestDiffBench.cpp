// Reads a local and a remote manifest the way the launcher does and compares them.
//
//   bench_manifest_diff LOCAL REMOTE [--prefix]   read both, DiffAll (or Diff without the
//                                                 special prefixes with --prefix)
//   bench_manifest_diff --read-only LOCAL         read the local manifest only (for its memory)
//
// LOCAL is a folder holding versions.csv or that file itself; REMOTE is a manifest file.
// Prints the time of each step in milliseconds and the process's peak resident memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/Csv.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "launcher/version/GloablVersionTool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string LocalFolder(const std::string& arg) {
  std::filesystem::path path(arg);
  if (std::filesystem::is_directory(path)) return path.string();
  if (path.filename() != "versions.csv") {
    std::fprintf(stderr, "bench_manifest_diff: the local manifest must be named versions.csv\n");
    std::exit(2);
  }
  return path.has_parent_path() ? path.parent_path().string() : ".";
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_manifest_diff LOCAL REMOTE [--prefix]\n"
               "       bench_manifest_diff --read-only LOCAL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);
  using Orvane::GloablVersionTool;
  try {
    if (args.size() == 2 && args[0] == "--read-only") {
      auto t0 = Clock::now();
      auto local = GloablVersionTool::ReadLocalVersion(LocalFolder(args[1]));
      auto t1 = Clock::now();
      std::printf("read local: %zu rows, %.2f ms\n", local ? local->infoList.size() : 0,
                  Ms(t0, t1));
      std::printf("peak RSS: %ld KiB\n", PeakKiB());
      return 0;
    }
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--prefix"))
      return Usage();
    bool leaveOutPrefixes = args.size() == 3;

    auto t0 = Clock::now();
    auto local = GloablVersionTool::ReadLocalVersion(LocalFolder(args[0]));
    auto t1 = Clock::now();
    Engine::MappedFile remoteText(args[1]);
    auto remote = GloablVersionTool::ToRemoteVersionInfo(remoteText.text());
    auto t2 = Clock::now();
    if (!local || !remote) {
      std::fprintf(stderr, "bench_manifest_diff: a manifest is empty\n");
      return 1;
    }
    uint64_t size = 0;
    auto queue = leaveOutPrefixes ? GloablVersionTool::GetNeedDownLoad(size)
                                  : GloablVersionTool::GetNeedDownLoadWebgl(size);
    auto t3 = Clock::now();
    std::printf("read local: %zu rows, %.2f ms\n", local->infoList.size(), Ms(t0, t1));
    std::printf("read remote: %zu rows, %.2f ms\n", remote->infoList.size(), Ms(t1, t2));
    std::printf("%s: %zu rows to download, %llu bytes, %.2f ms\n",
                leaveOutPrefixes ? "Diff(ignorePrefix=false)" : "DiffAll",
                queue ? queue->size() : size_t{0}, static_cast<unsigned long long>(size),
                Ms(t2, t3));
    std::printf("total: %.2f ms\n", Ms(t0, t3));
    std::printf("peak RSS: %ld KiB\n", PeakKiB());
    // Like most command-line tools, leave freeing the 200,000 rows to the end of the process.
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_manifest_diff: %s\n", e.what());
    return 1;
  }
}
