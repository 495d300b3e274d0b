// Issues an HttpTool::HttpGet for every URL of a list at once (all in flight together), runs
// frames until every callback has run and prints the total time. Checks that every request's
// success callback ran once, with the id its call returned, and that every body has its size: the
// one its line gives ("URL SIZE"), else the first body's.
//
//   bench_parallel_get LIST_FILE [ROUNDS=1]
//   -> "round 1: 1000 requests in 0.085 s, 1000 ok" ... "best: 0.085 s"
// Exit status 1 if any request failed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/Transport.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "launcher/net/HttpTool.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_parallel_get LIST_FILE [ROUNDS=1]\n");
    return 2;
  }
  std::vector<std::string> urls;
  std::vector<long long> sizes;  // -1: the first body's
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string url;
    long long size = -1;
    if (!(fields >> url)) continue;
    fields >> size;
    urls.push_back(url);
    sizes.push_back(size);
  }
  if (urls.empty()) {
    std::fprintf(stderr, "bench_parallel_get: no URLs in %s\n", argv[1]);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);
  Engine::Transport& transport = Engine::Transport::Instance();
  Orvane::HttpTool* tool = Orvane::HttpTool::Instance();
  double best = 1e30;
  bool allOk = true;
  for (int round = 1; round <= rounds; ++round) {
    struct Answer {
      size_t index = 0;
      int calls = 0;
      bool ok = false;
      size_t bytes = 0;
      std::string error;
    };
    std::unordered_map<int32_t, Answer> answers;
    size_t finished = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < urls.size(); ++i) {
      auto record = [&answers, &finished](bool ok) {
        return [&answers, &finished, ok](int32_t id, const std::string& text) {
          Answer& a = answers[id];
          ++a.calls;
          a.ok = ok;
          if (ok) a.bytes = text.size();
          else a.error = text;
          ++finished;
        };
      };
      int32_t id = tool->HttpGet(urls[i], record(true), record(false));
      answers[id].index = i;
    }
    while (finished < urls.size()) {
      transport.Wait(100);
      Engine::Application::Frame();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t ok = 0, failures = 0;
    const size_t firstBytes = answers.begin()->second.bytes;
    for (const auto& [id, a] : answers) {
      const size_t want = sizes[a.index] < 0 ? firstBytes : static_cast<size_t>(sizes[a.index]);
      if (a.ok && a.calls == 1 && a.bytes == want) {
        ++ok;
      } else if (++failures <= 10) {  // the first few failures only
        std::fprintf(stderr, "request id %d (%s) failed: %d callback(s), %zu bytes of %zu, %s\n", id,
                     urls[a.index].c_str(), a.calls, a.bytes, want, a.error.c_str());
      }
    }
    std::printf("round %d: %zu requests in %.3f s, %zu ok\n", round, answers.size(), seconds, ok);
    allOk = allOk && ok == urls.size() && answers.size() == urls.size();
    best = std::min(best, seconds);
  }
  std::printf("best: %.3f s\n", best);
  return allOk ? 0 : 1;
}
