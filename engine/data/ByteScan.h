#pragma once
// Byte searches over text where the byte is usually near: a CSV field, a line. Inline and 16
// bytes at a time at first, so a short search costs no call; a long one goes on with memchr.

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Engine {

// The first `c` in [p, end), or nullptr.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  for (int blocks = 0; blocks < 8 && end - p >= 16; ++blocks, p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle))) return p + __builtin_ctz(mask);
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
#if defined(__SSE2__)
  // Per-byte counters (each match adds 1 by subtracting -1), summed up before they can wrap.
  const __m128i needle = _mm_set1_epi8(c);
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i counters = zero;
    for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, needle));
    }
    __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < end; ++p) count += *p == c;
  return count;
}

}  // namespace Engine
