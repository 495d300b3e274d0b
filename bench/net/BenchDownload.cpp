// Downloads one URL N times with WebRequest and prints the throughput of each run and of the best
// one, then the body's size. The body goes into memory, or with --out FILE to FILE as it arrives
// (downloadPath: a temporary file beside it, renamed when whole), inside the timed interval.
// Kept in memory, the last run's body is also given with its MD5, so that a comparison can check
// it got the same bytes; a stored one is for the caller to check (digesting it here would add a
// read of the whole file to a process that a comparison times whole).
//
//   bench_download URL [N=3] [--out FILE]
//   -> "run 1: 268435456 bytes in 0.101 s = 2657.8 MB/s" ... "best: 2701.3 MB/s"   (MB = 10^6 bytes)
//      "body: 268435456 bytes, md5 0123..."   (with --out: "body: 268435456 bytes stored")

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/data/Digest.h"
#include "engine/net/Transport.h"
#include "engine/net/WebRequest.h"

int main(int argc, char** argv) {
  std::string url, out;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--out" && i + 1 < argc) out = argv[++i];
    else if (url.empty()) url = arg;
    else runs = std::atoi(argv[i]);
  }
  if (url.empty() || runs < 1) {
    std::fprintf(stderr, "usage: bench_download URL [N=3] [--out FILE]\n");
    return 2;
  }
  Engine::Transport& transport = Engine::Transport::Instance();
  double best = 0;
  std::string md5;
  size_t bytes = 0;
  for (int run = 1; run <= runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto request = Engine::WebRequest::Get(url);
    request->downloadPath = out;
    request->Send();
    while (!request->isDone()) {
      transport.Poll();
      if (!request->isDone()) transport.Wait(100);
    }
    if (request->result() != Engine::WebRequest::Result::Success) {
      std::fprintf(stderr, "run %d failed: %s\n", run, request->error().c_str());
      return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes = request->receivedBytes();
    double rate = bytes / 1e6 / seconds;
    std::printf("run %d: %zu bytes in %.3f s = %.1f MB/s\n", run, bytes, seconds, rate);
    if (rate > best) best = rate;
    if (run == runs && out.empty()) md5 = Engine::Digest::Md5Hex(std::string_view(request->data()));
  }
  std::printf("best: %.1f MB/s\n", best);
  if (out.empty()) std::printf("body: %zu bytes, md5 %s\n", bytes, md5.c_str());
  else std::printf("body: %zu bytes stored\n", bytes);
  return 0;
}
