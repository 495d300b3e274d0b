#include "engine/data/ByteScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(ByteScan, FindsAndCountsLikeThePlainLoops) {
  // Lengths across the 16-byte blocks, the switch to memchr and the counters' 255-block flush;
  // starts at every alignment; needles below and above 0x80 (char is signed on x86-64, unsigned
  // on ARM64).
  std::mt19937 random(11);
  for (char needle : {'\n', '\xe9'}) {
    for (size_t size : {0, 1, 15, 16, 17, 31, 127, 128, 129, 143, 300, 4080, 4096, 5000}) {
      for (int round = 0; round < 20; ++round) {
        std::string text(size, 'a');
        for (char& c : text) c = random() % 8 == 0 ? needle : static_cast<char>(random() % 2 ? 'a' : '\x80');
        if (round == 0) text.assign(size, needle);
        const char* begin = text.data();
        const char* end = begin + text.size();
        for (size_t from : {size_t{0}, size_t{1}, size_t{7}, size / 3}) {
          if (from > size) continue;
          const void* expected = std::memchr(begin + from, needle, text.size() - from);
          ASSERT_EQ(Engine::FindByte(begin + from, end, needle), expected) << size << " from " << from;
          ASSERT_EQ(Engine::CountByte(begin + from, end, needle),
                    static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle)))
              << size << " from " << from;
        }
        ASSERT_EQ(Engine::FindByte(begin, end, 'z'), nullptr);
      }
    }
  }
}

}  // namespace
