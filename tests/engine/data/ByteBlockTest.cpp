#include "engine/data/ByteBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace {

// The form the build chose: the vector one on the CPUs that have it, unless the scalar way is
// asked for (the *_scalar test programs), so a build that silently lost its vector path fails.
TEST(ByteBlock, EachCpuGetsItsVectorForm) {
#if defined(ORVANE_SCALAR_BYTES)
  EXPECT_EQ(Engine::ByteBlockForm, "none");
#elif defined(__x86_64__)
  EXPECT_EQ(Engine::ByteBlockForm, "SSE2");
#elif defined(__aarch64__)
  EXPECT_EQ(Engine::ByteBlockForm, "NEON");
#else
  GTEST_SKIP() << "a CPU without a vector form: " << Engine::ByteBlockForm;
#endif
}

#if ORVANE_BYTE_BLOCK

using Engine::ByteBlock;

uint32_t PlainMask(const char* p, char c) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i)
    if (p[i] == c) mask |= 1u << i;
  return mask;
}

TEST(ByteBlock, MasksAndSumsMatchTheBytes) {
  // Every lane alone and all of them, for needles below and above 0x80 (char is signed on
  // x86-64, unsigned on ARM64), each block loaded from every alignment.
  const char needles[] = {',', '\0', '\n', '\x7f', '\x80', '\xe9', '\xff'};
  std::string buffer(64, 'a');
  for (char needle : needles) {
    for (size_t offset = 0; offset < 16; ++offset) {
      char* block = buffer.data() + offset;
      for (int lane = -1; lane < 17; ++lane) {
        std::fill(buffer.begin(), buffer.end(), needle == 'a' ? 'b' : 'a');
        if (lane == 16) std::fill(block, block + 16, needle);
        else if (lane >= 0) block[lane] = needle;
        const ByteBlock hits = ByteBlock::Load(block).Equal(needle);
        const uint32_t expected = PlainMask(block, needle);
        ASSERT_EQ(hits.Mask(), expected) << "needle " << int(static_cast<unsigned char>(needle)) << " lane " << lane;
        ASSERT_EQ(hits.Any(), expected != 0);
        ASSERT_EQ(hits.SumBytes(), static_cast<size_t>(std::popcount(expected)) * 0xFF);
        ASSERT_EQ((ByteBlock::Zero() - hits).SumBytes(), static_cast<size_t>(std::popcount(expected)));
      }
    }
  }
  // Or of two comparisons, and masks of random text against the plain loop.
  std::mt19937 random(3);
  std::string text(16, 'a');
  for (int round = 0; round < 2000; ++round) {
    for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? ',' : random() % 256);
    const ByteBlock bytes = ByteBlock::Load(text.data());
    ASSERT_EQ((bytes.Equal(',') | bytes.Equal('\xe9')).Mask(), PlainMask(text.data(), ',') | PlainMask(text.data(), '\xe9'));
    size_t sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    ASSERT_EQ(bytes.SumBytes(), sum);
  }
}

#endif  // ORVANE_BYTE_BLOCK

}  // namespace
