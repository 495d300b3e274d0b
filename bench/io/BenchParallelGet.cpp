// Issues a GET for every URL of a list at once (all in flight together) with WebRequest, waits
// for all of them and prints the total time. Checks that every request ended with status 200 and
// that every body has the size of the first one.
//
//   bench_parallel_get LIST_FILE [ROUNDS=1]
//   -> "round 1: 1000 requests in 0.085 s, 1000 ok" ... "best: 0.085 s"
// Exit status 1 if any request failed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/Transport.h"
#include "engine/io/WebRequest.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_parallel_get LIST_FILE [ROUNDS=1]\n");
    return 2;
  }
  std::vector<std::string> urls;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) urls.push_back(line);
  }
  if (urls.empty()) {
    std::fprintf(stderr, "bench_parallel_get: no URLs in %s\n", argv[1]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  Engine::Transport& transport = Engine::Transport::Instance();
  double best = 1e30;
  bool allOk = true;
  for (int round = 1; round <= rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Engine::WebRequest>> requests;
    requests.reserve(urls.size());
    for (const std::string& url : urls) {
      requests.push_back(Engine::WebRequest::Get(url));
      requests.back()->Send();
    }
    size_t done = 0;
    while (true) {
      transport.Poll();
      done = std::count_if(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
      if (done == requests.size()) break;
      transport.Wait(100);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t ok = 0;
    size_t failures = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      const auto& request = *requests[i];
      bool good = request.result() == Engine::WebRequest::Result::Success &&
                  request.responseCode() == 200 && request.url() == urls[i] &&
                  request.data().size() == requests[0]->data().size();
      if (good) {
        ++ok;
      } else if (++failures <= 10) {  // the first few failures only
        std::fprintf(stderr, "request %zu (%s) failed: %ld %s\n", i, urls[i].c_str(),
                     request.responseCode(), request.error().c_str());
      }
    }
    std::printf("round %d: %zu requests in %.3f s, %zu ok\n", round, requests.size(), seconds, ok);
    allOk = allOk && ok == requests.size();
    best = std::min(best, seconds);
  }
  std::printf("best: %.3f s\n", best);
  return allOk ? 0 : 1;
}
