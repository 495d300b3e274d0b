// Downloads one URL into memory N times with WebRequest and prints the throughput of each run
// and of the best one.
//
//   bench_download URL [N=3]
//   -> "run 1: 268435456 bytes in 0.101 s = 2657.8 MB/s" ... "best: 2701.3 MB/s"   (MB = 10^6 bytes)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/net/Transport.h"
#include "engine/net/WebRequest.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_download URL [N=3]\n");
    return 2;
  }
  std::string url = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  Engine::Transport& transport = Engine::Transport::Instance();
  double best = 0;
  for (int run = 1; run <= runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto request = Engine::WebRequest::Get(url);
    request->Send();
    while (!request->isDone()) {
      transport.Poll();
      if (!request->isDone()) transport.Wait(100);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (request->result() != Engine::WebRequest::Result::Success) {
      std::fprintf(stderr, "run %d failed: %s\n", run, request->error().c_str());
      return 1;
    }
    double megabytes = request->data().size() / 1e6;
    double rate = megabytes / seconds;
    std::printf("run %d: %zu bytes in %.3f s = %.1f MB/s\n", run, request->data().size(), seconds, rate);
    if (rate > best) best = rate;
  }
  std::printf("best: %.1f MB/s\n", best);
  return 0;
}
