// MD5 and SHA-256 of a 64 MiB module image with Engine::Digest, as the launcher checks a download:
// the same program for the desktop (bench_web_digest) and for the page (web/CMakeLists.txt,
// build/web/bench/digest.html), which bench/web/page_bench.sh runs in turns and compares.
// Prints one line: "digest: md5 MS sha256 MS bytes N md5 HEX sha256 HEX" (the median of the
// rounds, in milliseconds), the digests so that the two runs can be seen to agree.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/Digest.h"

namespace {

constexpr size_t Bytes = size_t{64} << 20;
constexpr int Rounds = 5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::vector<uint8_t> image(Bytes);
  uint32_t x = 2463534242u;  // xorshift: module-like bytes, the same on every run
  for (uint8_t& b : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> md5Ms, shaMs;
  std::string md5, sha;
  for (int round = 0; round < Rounds; ++round) {
    auto start = Clock::now();
    md5 = Engine::Digest::Md5Hex(image);
    auto middle = Clock::now();
    sha = Engine::Digest::Sha256Hex(image);
    auto end = Clock::now();
    md5Ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    shaMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
  }
  std::printf("digest: md5 %.1f sha256 %.1f bytes %zu md5 %s sha256 %s\n", Median(md5Ms), Median(shaMs), Bytes,
              md5.c_str(), sha.c_str());
  return 0;
}
