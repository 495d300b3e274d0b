#include "engine/anim/Random.h"

#include <algorithm>
#include <random>

namespace Engine {
namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

void RandomGenerator::Seed(uint32_t seed) {
  // SplitMix spreads any seed (0 included) over a state that is never all zero.
  uint64_t x = seed;
  uint64_t a = SplitMix(x);
  uint64_t b = SplitMix(x);
  s_ = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
        static_cast<uint32_t>(b >> 32)};
}

uint32_t RandomGenerator::Next() {
  // xoshiro128**
  uint32_t result = Rotl(s_[1] * 5, 7) * 9;
  uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 11);
  return result;
}

float RandomGenerator::value() {
  // 24 bits, so 0 and 1 are both reachable and every step is exact in a float.
  return static_cast<float>(Next() >> 8) * (1.0f / 16777215.0f);
}

float RandomGenerator::Range(float min, float max) {
  float u = value();
  // min·(1−u) + max·u gives exactly min at u = 0 and exactly max at u = 1.
  float r = min * (1.0f - u) + max * u;
  return std::clamp(r, std::min(min, max), std::max(min, max));
}

int32_t RandomGenerator::Range(int32_t min, int32_t max) {
  if (max <= min) return min;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);  // 1 .. 2^32 - 1
  // Lemire's multiply-and-reject: uniform without a modulo bias.
  uint64_t m = static_cast<uint64_t>(Next()) * span;
  auto low = static_cast<uint32_t>(m);
  if (low < span) {
    auto threshold = static_cast<uint32_t>((uint64_t{1} << 32) % span);
    while (low < threshold) {
      m = static_cast<uint64_t>(Next()) * span;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<int32_t>(min + static_cast<int64_t>(m >> 32));
}

RandomGenerator& Random::generator() {
  static RandomGenerator generator{std::random_device{}()};
  return generator;
}

void Random::InitState(int32_t seed) { generator().Seed(static_cast<uint32_t>(seed)); }
float Random::value() { return generator().value(); }
float Random::Range(float min, float max) { return generator().Range(min, max); }
int32_t Random::Range(int32_t min, int32_t max) { return generator().Range(min, max); }

}  // namespace Engine
