#pragma once
// Blend: straight-alpha RGBA8 blending of a run of pixels, as the software renderer draws
// sprites. Each form gives exactly the bytes of the one-pixel rule below; the build picks the
// fastest form the target has (SSE2 on x86-64, NEON on ARM64, else the portable loop), and every
// form is kept callable so that tests run the same cases against each.
//
//   BlendOver8(d, r, g, b, a):  d = round((s × a + d × (255 − a)) / 255) a channel, the alpha
//                               channel's s being 255; a = 0 leaves d, a = 255 copies s.
//   Blend::TexelsOver(out, texels, texelX, count, tint):
//       out[i] = texel texelX[i] of the row `texels`, its channels × tint / 255 (rounded), blended
//       over out[i] by BlendOver8.

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "engine/ui/Texture2D.h"

namespace Engine {

// x / 255 rounded to the nearest integer, exact for x in [0, 255 × 255].
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Blends straight-alpha RGBA8 over the pixel at d (see the top of this header).
inline void BlendOver8(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return;
  if (a == 255) {
    d[0] = static_cast<uint8_t>(r);
    d[1] = static_cast<uint8_t>(g);
    d[2] = static_cast<uint8_t>(b);
    d[3] = 255;
    return;
  }
  const uint32_t keep = 255 - a;
  d[0] = static_cast<uint8_t>(Div255(r * a + d[0] * keep));
  d[1] = static_cast<uint8_t>(Div255(g * a + d[1] * keep));
  d[2] = static_cast<uint8_t>(Div255(b * a + d[2] * keep));
  d[3] = static_cast<uint8_t>(Div255(a * 255 + d[3] * keep));
}

namespace Blend {

// The forms of TexelsOver (see the top of this header).
enum class Form { Portable, Sse2, Neon };

inline void TexelsOverPortable(uint8_t* out, const uint8_t* texels, const int* texelX, size_t count, Color32 tint) {
  const bool white = tint == Color32{255, 255, 255, 255};
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* t = texels + static_cast<size_t>(texelX[i]) * 4;
    if (white) {
      BlendOver8(out + i * 4, t[0], t[1], t[2], t[3]);
    } else {
      BlendOver8(out + i * 4, Div255(uint32_t{t[0]} * tint.r), Div255(uint32_t{t[1]} * tint.g),
                 Div255(uint32_t{t[2]} * tint.b), Div255(uint32_t{t[3]} * tint.a));
    }
  }
}

#if defined(__SSE2__)
namespace detail {
// Div255 of each 16-bit lane (every lane at most 255 × 255).
inline __m128i Div255x8(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
// Two pixels (16-bit lanes r g b a r g b a) of source s over d.
inline __m128i Over2(__m128i s, __m128i d) {
  // Each pixel's alpha in its four lanes; the source's own alpha lane then counts as 255.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i alphaLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  s = _mm_or_si128(_mm_andnot_si128(alphaLane, s), _mm_and_si128(alphaLane, _mm_set1_epi16(255)));
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), a);
  return Div255x8(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, keep)));
}
}  // namespace detail

inline void TexelsOverSse2(uint8_t* out, const uint8_t* texels, const int* texelX, size_t count, Color32 tint) {
  const bool white = tint == Color32{255, 255, 255, 255};
  const __m128i zero = _mm_setzero_si128();
  const __m128i tint16 = _mm_set_epi16(tint.a, tint.b, tint.g, tint.r, tint.a, tint.b, tint.g, tint.r);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t t[4];
    for (int k = 0; k < 4; ++k) __builtin_memcpy(&t[k], texels + static_cast<size_t>(texelX[i + k]) * 4, 4);
    const __m128i s8 = _mm_setr_epi32(static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2]),
                                      static_cast<int>(t[3]));
    // Four transparent texels leave the pixels as they are; four opaque ones under white replace them.
    const __m128i alpha = _mm_srli_epi32(s8, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
    uint8_t* o = out + i * 4;
    if (white && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), s8);
      continue;
    }
    __m128i sLo = _mm_unpacklo_epi8(s8, zero), sHi = _mm_unpackhi_epi8(s8, zero);
    if (!white) {
      sLo = detail::Div255x8(_mm_mullo_epi16(sLo, tint16));
      sHi = detail::Div255x8(_mm_mullo_epi16(sHi, tint16));
    }
    const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
    const __m128i lo = detail::Over2(sLo, _mm_unpacklo_epi8(d8, zero));
    const __m128i hi = detail::Over2(sHi, _mm_unpackhi_epi8(d8, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(lo, hi));
  }
  TexelsOverPortable(out + i * 4, texels, texelX + i, count - i, tint);
}
#endif

#if defined(__ARM_NEON)
inline void TexelsOverNeon(uint8_t* out, const uint8_t* texels, const int* texelX, size_t count, Color32 tint) {
  const bool white = tint == Color32{255, 255, 255, 255};
  const uint8_t tintBytes[8] = {tint.r, tint.g, tint.b, tint.a, tint.r, tint.g, tint.b, tint.a};
  const uint8x8_t tint8 = vld1_u8(tintBytes);
  const uint16x8_t half = vdupq_n_u16(128);
  auto div255 = [&](uint16x8_t x) {
    x = vaddq_u16(x, half);
    return vshrq_n_u16(vaddq_u16(x, vshrq_n_u16(x, 8)), 8);
  };
  // Lanes 3 and 7 (each pixel's alpha) of a pair of pixels.
  const uint8_t alphaIndex[8] = {3, 3, 3, 3, 7, 7, 7, 7};
  const uint8x8_t spread = vld1_u8(alphaIndex);
  const uint8_t alphaMask[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  const uint8x8_t alphaLane = vld1_u8(alphaMask);
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    uint8_t pair[8];
    __builtin_memcpy(pair, texels + static_cast<size_t>(texelX[i]) * 4, 4);
    __builtin_memcpy(pair + 4, texels + static_cast<size_t>(texelX[i + 1]) * 4, 4);
    uint8x8_t s = vld1_u8(pair);
    if (!white) s = vmovn_u16(div255(vmull_u8(s, tint8)));
    const uint8x8_t a = vtbl1_u8(s, spread);
    s = vorr_u8(s, alphaLane);  // the alpha channel's source is 255
    uint8_t* o = out + i * 4;
    const uint8x8_t d = vld1_u8(o);
    const uint16x8_t sum = vmlal_u8(vmull_u8(s, a), d, vsub_u8(vdup_n_u8(255), a));
    vst1_u8(o, vmovn_u16(div255(sum)));
  }
  TexelsOverPortable(out + i * 4, texels, texelX + i, count - i, tint);
}
#endif

// The form this build uses.
constexpr Form Best =
#if defined(__SSE2__)
    Form::Sse2;
#elif defined(__ARM_NEON)
    Form::Neon;
#else
    Form::Portable;
#endif

inline void TexelsOver(uint8_t* out, const uint8_t* texels, const int* texelX, size_t count, Color32 tint) {
#if defined(__SSE2__)
  TexelsOverSse2(out, texels, texelX, count, tint);
#elif defined(__ARM_NEON)
  TexelsOverNeon(out, texels, texelX, count, tint);
#else
  TexelsOverPortable(out, texels, texelX, count, tint);
#endif
}

}  // namespace Blend
}  // namespace Engine
