#pragma once
// Byte searches over text where the byte is usually near: a CSV field, a line. Inline and a block
// of 16 bytes at a time at first (ByteBlock: SSE2 or NEON), so a short search costs no call; a
// long one goes on with memchr. Without blocks (ORVANE_BYTE_BLOCK 0) byte by byte and memchr.

#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/data/ByteBlock.h"

namespace Engine {

// The first `c` in [p, end), or nullptr.
inline const char* FindByte(const char* p, const char* end, char c) {
#if ORVANE_BYTE_BLOCK
  for (int blocks = 0; blocks < 8 && end - p >= 16; ++blocks, p += 16) {
    const ByteBlock hits = ByteBlock::Load(p).Equal(c);
    if (hits.Any()) return p + std::countr_zero(hits.Mask());
  }
  if (end - p < 16) {
    for (; p < end; ++p)
      if (*p == c) return p;
    return nullptr;
  }
#endif
  return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// How many times `c` occurs in [p, end).
inline size_t CountByte(const char* p, const char* end, char c) {
  size_t count = 0;
#if ORVANE_BYTE_BLOCK
  // Per-byte counters (each match adds 1 by subtracting 0xFF), summed up before they can wrap.
  while (end - p >= 16) {
    ByteBlock counters = ByteBlock::Zero();
    for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16)
      counters = counters - ByteBlock::Load(p).Equal(c);
    count += counters.SumBytes();
  }
#endif
  for (; p < end; ++p) count += *p == c;
  return count;
}

}  // namespace Engine
