// bench_java_bridge [rounds]: what the Java bridge costs on the desktop.
//
// Prints the JVM's start (one per process: measured once) and the cost of one IconChange call,
// CheckInstallApk: a fresh class handle and CallStatic<bool> each time. Beside it, the same call on
// a class handle made once, so that the price of the fresh handle shows: the two run in
// alternating rounds, both must give the plug-in's answer, and the median ratio is printed with
// its range.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/JavaBridge.h"
#include "launcher/platform/IconChange.h"

using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  constexpr int callsPerRound = 2000;
  Engine::JavaBridge::ClassPath(BENCH_JAVA_CLASSPATH);

  const auto startBegin = Clock::now();
  if (!Engine::JavaBridge::Available()) {
    std::fprintf(stderr, "bench_java_bridge: no JVM (install openjdk-17-jdk-headless)\n");
    return 1;
  }
  const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - startBegin).count();
  std::printf("JVM start: %.1f ms (%s)\n", startMs, Engine::JavaBridge::LibjvmPath().c_str());

  Engine::JavaClass plugin(IconChange::JavaClassName);
  plugin.CallStatic("setAnswers", "FTF");
  std::vector<double> fresh, reused, ratio;
  int wrong = 0;
  for (int r = 0; r < rounds; ++r) {
    plugin.CallStatic("reset");  // the plug-in's call log grows with each call
    plugin.CallStatic("setAnswers", "FTF");
    auto t0 = Clock::now();
    for (int i = 0; i < callsPerRound; ++i) wrong += !IconChange::CheckInstallApk("com.example.app");
    auto t1 = Clock::now();
    for (int i = 0; i < callsPerRound; ++i) wrong += !plugin.CallStatic<bool>("CheckAppExist", "com.example.app");
    auto t2 = Clock::now();
    const double f = std::chrono::duration<double, std::nano>(t1 - t0).count() / callsPerRound;
    const double u = std::chrono::duration<double, std::nano>(t2 - t1).count() / callsPerRound;
    fresh.push_back(f);
    reused.push_back(u);
    ratio.push_back(f / u);
  }
  if (wrong) {
    std::fprintf(stderr, "bench_java_bridge: %d calls did not give the plug-in's answer\n", wrong);
    return 1;
  }
  std::printf("CheckInstallApk (fresh class handle + CallStatic<bool>): median %.0f ns per call\n", Median(fresh));
  std::printf("CallStatic<bool> on one class handle:                    median %.0f ns per call\n", Median(reused));
  std::printf("fresh / one handle: median %.2fx (range %.2fx .. %.2fx) over %d rounds of %d calls\n", Median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()), rounds,
              callsPerRound);
  return 0;
}
