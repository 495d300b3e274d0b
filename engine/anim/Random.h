#pragma once
// Random numbers. RandomGenerator is a small seedable generator (a value: copy it to replay a
// sequence); Random is the process-wide one that scene code calls, seeded from the system's
// entropy at first use. Tests fix it with Random::InitState(seed).
//
// Ranges: a float range includes both ends; an integer range excludes its top.

#include <array>
#include <cstdint>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API RandomGenerator {
 public:
  explicit RandomGenerator(uint32_t seed = 0) { Seed(seed); }
  // The same seed gives the same sequence, on every platform.
  void Seed(uint32_t seed);

  // Uniform in [0, 1], both ends included.
  float value();
  // Uniform in [min, max], both ends included (either order: the result lies between the two).
  float Range(float min, float max);
  // Uniform in [min, max); `min` when max <= min.
  int32_t Range(int32_t min, int32_t max);
  // The next 32 raw bits.
  uint32_t Next();

 private:
  std::array<uint32_t, 4> s_{};
};

class ORVANE_API Random {
 public:
  static void InitState(int32_t seed);
  static float value();                             // [0, 1]
  static float Range(float min, float max);         // [min, max]
  static int32_t Range(int32_t min, int32_t max);   // [min, max)
  // The process-wide generator itself (to save and restore its state).
  static RandomGenerator& generator();
};

}  // namespace Engine
