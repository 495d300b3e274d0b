#pragma once
// ByteBlock: 16 bytes of text compared with a byte value at once, for the byte scans of
// ByteScan.h, the CSV reader's plain lines and the manifest path check.
//
//   ByteBlock block = ByteBlock::Load(p);       // p[0..15], at any alignment
//   uint32_t commas = block.Equal(',').Mask();  // bit i set where p[i] == ','
//
// One form per CPU, chosen at build time: SSE2 on x86-64, NEON on ARM64 (AArch64). Where neither
// is available (the browser build) ORVANE_BYTE_BLOCK is 0 and callers take their byte-by-byte
// way. Defining ORVANE_SCALAR_BYTES makes that choice on any CPU, so that the tests run the same
// cases through both ways of each scan.
//
// Lanes are compared as unsigned bytes whatever the signedness of char (signed on x86-64,
// unsigned on ARM64): Equal('\xE9') finds the byte 0xE9 on both.

#include <cstddef>
#include <cstdint>
#include <string_view>

#if !defined(ORVANE_SCALAR_BYTES) && defined(__SSE2__)
#include <emmintrin.h>
#define ORVANE_BYTE_BLOCK 1
#elif !defined(ORVANE_SCALAR_BYTES) && defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define ORVANE_BYTE_BLOCK 1
#else
#define ORVANE_BYTE_BLOCK 0
#endif

namespace Engine {

// The form this build compares blocks with: "SSE2", "NEON", or "none" (byte by byte).
#if ORVANE_BYTE_BLOCK && defined(__SSE2__)
inline constexpr std::string_view ByteBlockForm = "SSE2";
#elif ORVANE_BYTE_BLOCK
inline constexpr std::string_view ByteBlockForm = "NEON";
#else
inline constexpr std::string_view ByteBlockForm = "none";
#endif

#if ORVANE_BYTE_BLOCK

class ByteBlock {
 public:
  static constexpr size_t Size = 16;

  // Bytes p[0] to p[15]; p needs no alignment.
  static ByteBlock Load(const char* p);
  static ByteBlock Zero();

  // 0xFF in each lane that holds `c`, 0 in the others.
  ByteBlock Equal(char c) const;
  ByteBlock operator|(ByteBlock other) const;
  // Lane by lane, modulo 256: subtracting Equal(c) adds 1 to each lane that matched.
  ByteBlock operator-(ByteBlock other) const;

  // Bit i is the top bit of lane i (for Equal's results: set where lane i matched).
  uint32_t Mask() const;
  // Whether any lane's top bit is set: Mask() != 0, more cheaply on NEON.
  bool Any() const;
  // The sum of the 16 lanes as unsigned bytes (at most 4080).
  size_t SumBytes() const;

 private:
#if defined(__SSE2__)
  using Lanes = __m128i;
#else
  using Lanes = uint8x16_t;
#endif
  explicit ByteBlock(Lanes lanes) : lanes_(lanes) {}
  Lanes lanes_;
};

#if defined(__SSE2__)

inline ByteBlock ByteBlock::Load(const char* p) {
  return ByteBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline ByteBlock ByteBlock::Zero() { return ByteBlock(_mm_setzero_si128()); }
inline ByteBlock ByteBlock::Equal(char c) const { return ByteBlock(_mm_cmpeq_epi8(lanes_, _mm_set1_epi8(c))); }
inline ByteBlock ByteBlock::operator|(ByteBlock other) const { return ByteBlock(_mm_or_si128(lanes_, other.lanes_)); }
inline ByteBlock ByteBlock::operator-(ByteBlock other) const { return ByteBlock(_mm_sub_epi8(lanes_, other.lanes_)); }
inline uint32_t ByteBlock::Mask() const { return static_cast<uint32_t>(_mm_movemask_epi8(lanes_)); }
inline bool ByteBlock::Any() const { return _mm_movemask_epi8(lanes_) != 0; }
inline size_t ByteBlock::SumBytes() const {
  const __m128i sums = _mm_sad_epu8(lanes_, _mm_setzero_si128());  // one sum per 8-byte half
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

#else  // NEON

inline ByteBlock ByteBlock::Load(const char* p) { return ByteBlock(vld1q_u8(reinterpret_cast<const uint8_t*>(p))); }
inline ByteBlock ByteBlock::Zero() { return ByteBlock(vdupq_n_u8(0)); }
inline ByteBlock ByteBlock::Equal(char c) const {
  return ByteBlock(vceqq_u8(lanes_, vdupq_n_u8(static_cast<uint8_t>(c))));
}
inline ByteBlock ByteBlock::operator|(ByteBlock other) const { return ByteBlock(vorrq_u8(lanes_, other.lanes_)); }
inline ByteBlock ByteBlock::operator-(ByteBlock other) const { return ByteBlock(vsubq_u8(lanes_, other.lanes_)); }
inline uint32_t ByteBlock::Mask() const {
  // NEON has no movemask: each lane's top bit moves to bit (i mod 8) of its lane, and each half's
  // eight lanes are added up into one byte.
  static constexpr int8_t Shifts[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  const uint8x16_t bits = vshlq_u8(vshrq_n_u8(lanes_, 7), vld1q_s8(Shifts));
  return static_cast<uint32_t>(vaddv_u8(vget_low_u8(bits))) | static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
}
inline bool ByteBlock::Any() const { return (vmaxvq_u8(lanes_) & 0x80) != 0; }
inline size_t ByteBlock::SumBytes() const { return vaddlvq_u8(lanes_); }

#endif

#endif  // ORVANE_BYTE_BLOCK

}  // namespace Engine
