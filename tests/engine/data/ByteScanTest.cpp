/*
 * Compares the byte search and byte count with memchr and std::count on random texts, whose
 * lengths lie on and around the block borders where a block-wise scan changes its path.
 */
#include "engine/data/ByteScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(ByteScan, FindsAndCountsLikeThePlainLoops) {
  // Lengths across the 16-byte blocks, the switch to memchr and the counters' 255-block flush.
  std::mt19937 random(11);
  for (size_t size : {0, 1, 15, 16, 17, 31, 127, 128, 129, 143, 300, 4080, 4096, 5000}) {
    for (int round = 0; round < 20; ++round) {
      std::string text(size, 'a');
      for (char& c : text) c = random() % 8 == 0 ? '\n' : 'a';
      // A text of nothing but matches drives the counts highest: 5000 bytes hold 312 full blocks,
      // more than the 255 that a one-byte counter can add up.
      if (round == 0) text.assign(size, '\n');
      const char* begin = text.data();
      const char* end = begin + text.size();
      for (size_t from : {size_t{0}, size / 3}) {
        const void* expected = std::memchr(begin + from, '\n', text.size() - from);
        ASSERT_EQ(Engine::FindByte(begin + from, end, '\n'), expected) << size << " from " << from;
      }
      ASSERT_EQ(Engine::FindByte(begin, end, 'z'), nullptr);
      ASSERT_EQ(Engine::CountByte(begin, end, '\n'),
                static_cast<size_t>(std::count(text.begin(), text.end(), '\n')))
          << size;
    }
  }
}

}  // namespace
