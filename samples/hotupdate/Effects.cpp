#include "Effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/anim/Random.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Log.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Material.h"
#include "engine/ui/Shader.h"
#include "engine/ui/Text.h"
#include "launcher/widgets/ClickEmit.h"
#include "launcher/widgets/LuckyWheel.h"
#include "launcher/widgets/RippleEffect.h"
#include "launcher/widgets/SoundWaveEffect.h"

namespace HotUpdate {
namespace {

using Engine::Color;
using Engine::ShaderContext;
using Engine::Vector2;
using Engine::Vector4;

// ---- the ripple shader

// A ring's front moves out at RingSpeed × waveSpeed screen heights a second; the waveform covers
// RingWidth behind the front; a ring fades out over Lifetime seconds.
constexpr float RingSpeed = 0.45f;
constexpr float RingWidth = 0.15f;
constexpr float Lifetime = 2.5f;
// How far, in screen heights, full refraction moves the picture; how much of the reflection
// colour a crest takes at full reflection.
constexpr float Displacement = 0.04f;
constexpr float Shine = 0.45f;

struct Ring {
  float x = 0, y = 0;          // centre, aspect-scaled screen coordinates
  float front = 0;             // radius of the front
  float inner2 = 0, outer2 = 0;
  float amplitude = 0;
};

constexpr int ProfileSize = 2048;

// The arithmetic of the ripples for one pass: plain values, so that a band copies them into its
// own frame (where the bytes it writes cannot alias them).
struct RippleMath {
  Ring rings[3];
  int count = 0;
  float aspect = 1, invAspect = 1, refraction = 0, reflection = 0, seaLevel = 0;
  Color tint;
  const float* profile = nullptr;  // ProfileSize + 1 values, see RipplePass

  // The waveform at s in [0, 1], less its rest level 0.5.
  float Wave(float s) const {
    const float f = std::clamp(s, 0.0f, 1.0f) * ProfileSize;
    const int i = std::min(static_cast<int>(f), ProfileSize - 1);
    return profile[i] + (profile[i + 1] - profile[i]) * (f - static_cast<float>(i));
  }

  // For the pixel at (u, v): false when no ring covers it (it shows the picture as it is); else
  // where to read the picture and how much of the reflection colour to mix in.
  bool Displace(float u, float v, Vector2& at, float& shine) const {
    if (v < seaLevel) return false;  // below the sea level the picture stays still
    const float px = u * aspect;
    float ox = 0, oy = 0, height = 0;
    bool covered = false;
    for (int i = 0; i < count; ++i) {
      const Ring& r = rings[i];
      const float dx = px - r.x, dy = v - r.y, dd = dx * dx + dy * dy;
      if (dd >= r.outer2 || dd < r.inner2) continue;  // outside this ring
      // One square root and one division: 1 / dist, then dist from it.
      const float invDist = dd > 0 ? 1 / std::sqrt(dd) : 0.0f;
      const float dist = dd * invDist;
      const float h = Wave((r.front - dist) * (1 / RingWidth)) * r.amplitude;
      ox += dx * (h * invDist);
      oy += dy * (h * invDist);
      height += h;
      covered = true;
    }
    if (!covered) return false;
    at = {u + ox * refraction * invAspect, v + oy * refraction};
    shine = std::clamp(std::clamp(height, 0.0f, 1.0f) * reflection, 0.0f, 1.0f);
    return true;
  }

  Color Mix(Color s, float k) const {
    return {s.r + (tint.r - s.r) * k, s.g + (tint.g - s.g) * k, s.b + (tint.b - s.b) * k, s.a};
  }
};

// The ripples' parameters, read once for a band of the pass; the pixels then only do arithmetic.
struct RipplePass {
  RippleMath math;
  // The waveform as the gradient texture gives it (per its wrap and filter modes), at
  // ProfileSize + 1 even steps over [0, 1].
  std::vector<float> profile;

  // False when there is nothing to draw: no gradient, unusable settings, no ring under way.
  bool Read(const ShaderContext& pass) {
    RippleMath& m = math;
    const Vector4 params1 = pass.GetVector("_Params1"), params2 = pass.GetVector("_Params2");
    m.aspect = params1.x;
    m.invAspect = params2.y;
    const float invSpeed = params1.z;
    m.refraction = params2.z * Displacement;
    m.reflection = params2.w * Shine;
    const Engine::Texture2D* grad = pass.GetTexture("_GradTex");
    if (!grad || !(invSpeed > 0) || !std::isfinite(invSpeed) || !std::isfinite(m.aspect) ||
        !std::isfinite(m.invAspect))
      return false;
    for (const char* name : {"_Drop1", "_Drop2", "_Drop3"}) {
      const Vector4 d = pass.GetVector(name);
      if (!(d.z >= 0 && d.z < Lifetime)) continue;  // not emitted, or faded
      Ring& r = m.rings[m.count++];
      r.x = d.x;
      r.y = d.y;
      r.front = d.z / invSpeed * RingSpeed;
      const float inner = std::max(0.0f, r.front - RingWidth);
      r.inner2 = inner * inner;
      r.outer2 = r.front * r.front;
      r.amplitude = 2 * (1 - d.z / Lifetime);
    }
    if (m.count == 0) return false;
    m.seaLevel = pass.GetFloat("_SeaLevel");
    m.tint = pass.GetColor("_Reflection");
    // Sampled once a thread for each state of the gradient: every band of every pass reads it.
    struct Sampled {
      int32_t texture = 0;
      uint64_t change = 0;
      std::vector<float> values;
    };
    thread_local Sampled sampled;
    if (sampled.values.empty() || sampled.texture != grad->GetInstanceID() || sampled.change != grad->changeCount()) {
      sampled.values.resize(ProfileSize + 1);
      for (int i = 0; i <= ProfileSize; ++i)
        sampled.values[static_cast<size_t>(i)] =
            ShaderContext::Sample(grad, {static_cast<float>(i) / ProfileSize, 0.5f}).a - 0.5f;
      sampled.texture = grad->GetInstanceID();
      sampled.change = grad->changeCount();
    }
    profile = sampled.values;
    m.profile = profile.data();
    return true;
  }
};

// Per pixel (an image drawn with the material).
Engine::Shader::Function PrepareRipple(const ShaderContext& pass) {
  auto ripple = std::make_shared<RipplePass>();
  if (!ripple->Read(pass)) return {};
  return [ripple](const ShaderContext& c) -> Color {
    Vector2 at;
    float shine = 0;
    if (!ripple->math.Displace(c.uv.x, c.uv.y, at, shine)) return c.Sample(c.uv);
    return ripple->math.Mix(c.Sample(at), shine);
  };
}

// One ring over pixels x = at, at + 1, ... at + n - 1 of the row at v, as Displace reads it: for
// each pixel the distance's parts, or -1 in inv where the ring does not cover it. Four pixels at
// a time where the build has SSE2 (the same operations, so the same values), else one by one.
void RingRun(const Ring& ring, float v, int at, int n, float du, float aspect, float* dx, float* inv, float* s) {
  const float dy = v - ring.y;
  const float dy2 = dy * dy;
  int i = 0;
#if defined(__SSE2__)
  const __m128 vdu = _mm_set1_ps(du), vaspect = _mm_set1_ps(aspect), vx = _mm_set1_ps(ring.x);
  const __m128 vdy2 = _mm_set1_ps(dy2), outer2 = _mm_set1_ps(ring.outer2), inner2 = _mm_set1_ps(ring.inner2);
  const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1), none = _mm_set1_ps(-1), zero = _mm_setzero_ps();
  const __m128 front = _mm_set1_ps(ring.front), invWidth = _mm_set1_ps(1 / RingWidth);
  for (; i + 4 <= n; i += 4) {
    const int x = at + i;
    const __m128 xs = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
    const __m128 px = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(xs, half), vdu), vaspect);
    const __m128 d = _mm_sub_ps(px, vx);
    const __m128 dd = _mm_add_ps(_mm_mul_ps(d, d), vdy2);
    const __m128 in = _mm_and_ps(_mm_cmplt_ps(dd, outer2), _mm_cmpge_ps(dd, inner2));
    const __m128 invDist = _mm_and_ps(_mm_cmpgt_ps(dd, zero), _mm_div_ps(one, _mm_sqrt_ps(dd)));
    const __m128 dist = _mm_mul_ps(dd, invDist);
    _mm_storeu_ps(dx + i, d);
    _mm_storeu_ps(inv + i, _mm_or_ps(_mm_and_ps(in, invDist), _mm_andnot_ps(in, none)));
    _mm_storeu_ps(s + i, _mm_mul_ps(_mm_sub_ps(front, dist), invWidth));
  }
#endif
  for (; i < n; ++i) {
    const float u = (static_cast<float>(at + i) + 0.5f) * du;
    const float d = u * aspect - ring.x;
    const float dd = d * d + dy2;
    dx[i] = d;
    if (!(dd < ring.outer2 && dd >= ring.inner2)) {
      inv[i] = -1;
      continue;
    }
    const float invDist = dd > 0 ? 1 / std::sqrt(dd) : 0.0f;
    inv[i] = invDist;
    s[i] = (ring.front - dd * invDist) * (1 / RingWidth);
  }
}

// Adds one ring's share to each pixel's sums (Displace's loop body, for the pixels RingRun found
// under the ring): the offsets ox, oy, the crest, and whether any ring covers it. Four pixels at a
// time with SSE2, where the uncovered ones add nothing (a zero).
void RingSums(const RippleMath& m, const Ring& ring, float dy, int n, const float* dx, const float* inv, const float* s,
              float* ox, float* oy, float* crest, uint8_t* covered) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), size = _mm_set1_ps(static_cast<float>(ProfileSize));
  const __m128 last = _mm_set1_ps(static_cast<float>(ProfileSize - 1));
  const __m128 amplitude = _mm_set1_ps(ring.amplitude), vdy = _mm_set1_ps(dy);
  for (; i + 4 <= n; i += 4) {
    const __m128 invDist = _mm_loadu_ps(inv + i);
    const __m128 in = _mm_cmpge_ps(invDist, zero);
    const int lanes = _mm_movemask_ps(in);
    if (lanes == 0) continue;
    // Wave: the profile between its two nearest samples, as RippleMath::Wave reads it.
    const __m128 f = _mm_and_ps(in, _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(s + i), zero), one), size));
    const __m128i index = _mm_cvttps_epi32(_mm_min_ps(f, last));
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const __m128 p0 = _mm_setr_ps(m.profile[at[0]], m.profile[at[1]], m.profile[at[2]], m.profile[at[3]]);
    const __m128 p1 = _mm_setr_ps(m.profile[at[0] + 1], m.profile[at[1] + 1], m.profile[at[2] + 1], m.profile[at[3] + 1]);
    const __m128 wave = _mm_add_ps(p0, _mm_mul_ps(_mm_sub_ps(p1, p0), _mm_sub_ps(f, _mm_cvtepi32_ps(index))));
    const __m128 h = _mm_mul_ps(wave, amplitude);
    const __m128 hi = _mm_mul_ps(h, invDist);
    _mm_storeu_ps(ox + i, _mm_add_ps(_mm_loadu_ps(ox + i), _mm_and_ps(in, _mm_mul_ps(_mm_loadu_ps(dx + i), hi))));
    _mm_storeu_ps(oy + i, _mm_add_ps(_mm_loadu_ps(oy + i), _mm_and_ps(in, _mm_mul_ps(vdy, hi))));
    _mm_storeu_ps(crest + i, _mm_add_ps(_mm_loadu_ps(crest + i), _mm_and_ps(in, h)));
    for (int k = 0; k < 4; ++k) covered[i + k] |= static_cast<uint8_t>((lanes >> k) & 1);
  }
#endif
  for (; i < n; ++i) {
    const float invDist = inv[i];
    if (!(invDist >= 0)) continue;
    const float h = m.Wave(s[i]) * ring.amplitude;
    ox[i] += dx[i] * (h * invDist);
    oy[i] += dy * (h * invDist);
    crest[i] += h;
    covered[i] = 1;
  }
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Whole rows (the camera's full-screen pass): the picture of PrepareRipple's pixels, to a unit of
// a byte (crests are mixed in whole bytes here). Pixels that no ring covers keep the picture's
// bytes; the others read it where the rings move them. A frame is sampled at its nearest texel
// with clamped edges, which is done here in place; any other source goes through
// Texture2D::Sample.
Engine::Shader::RowFunction PrepareRippleRows(const ShaderContext& pass, int width, int height) {
  auto ripple = std::make_shared<RipplePass>();
  const Engine::Texture2D* source = pass.source;
  if (!source || width <= 0 || height <= 0 || !ripple->Read(pass)) return {};
  const bool sameSize = source->width() == width && source->height() == height;
  const bool nearest = sameSize && source->filterMode() == Engine::FilterMode::Point &&
                       source->wrapMode() == Engine::TextureWrapMode::Clamp;
  return [ripple, source, width, height, sameSize, nearest](int y, std::span<uint8_t> row) {
    const float v = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    // The rings that reach this row at all.
    RippleMath r = ripple->math;
    r.count = 0;
    for (int i = 0; i < ripple->math.count; ++i) {
      const Ring& ring = ripple->math.rings[i];
      if ((v - ring.y) * (v - ring.y) < ring.outer2) r.rings[r.count++] = ring;
    }
    const int tint8[3] = {ToByte(r.tint.r), ToByte(r.tint.g), ToByte(r.tint.b)};
    const uint8_t* pixels = source->pixels().data();
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const float du = 1.0f / fw;
    const uint8_t* sourceRow = sameSize ? pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4 : nullptr;
    if (sourceRow && (r.count == 0 || v < r.seaLevel)) {
      std::memcpy(row.data(), sourceRow, row.size());
      return;
    }
    // The columns each ring may cover in this row (its annulus less its hole, a pixel wider on
    // each side); what lies outside them all keeps the picture's bytes without a look at a ring.
    struct Span {
      int from, to;
    };
    Span spans[6];
    int spanCount = 0;
    auto column = [&](float px) { return std::clamp(px / r.aspect * fw - 0.5f, -2.0f, fw + 2); };
    auto add = [&](float from, float to) {
      const int a = std::max(0, static_cast<int>(std::floor(from)) - 1);
      const int b = std::min(width, static_cast<int>(std::ceil(to)) + 2);
      if (a < b) spans[spanCount++] = {a, b};
    };
    const bool spanned = sourceRow && r.aspect > 0;
    for (int i = 0; i < r.count && spanned; ++i) {
      const Ring& ring = r.rings[i];
      const float dy2 = (v - ring.y) * (v - ring.y);
      const float outer = std::sqrt(ring.outer2 - dy2);
      if (dy2 < ring.inner2) {
        const float inner = std::sqrt(ring.inner2 - dy2);
        add(column(ring.x - outer), column(ring.x - inner));
        add(column(ring.x + inner), column(ring.x + outer));
      } else {
        add(column(ring.x - outer), column(ring.x + outer));
      }
    }
    for (int i = 1; i < spanCount; ++i)  // in column order (at most six)
      for (int j = i; j > 0 && spans[j].from < spans[j - 1].from; --j) std::swap(spans[j], spans[j - 1]);
    auto pixel = [&](int x) {
      const float u = (static_cast<float>(x) + 0.5f) * du;
      Vector2 at;
      float shine = 0;
      uint8_t* out = &row[static_cast<size_t>(x) * 4];
      const bool moved = r.Displace(u, v, at, shine);
      if (!moved && sourceRow) {
        std::memcpy(out, sourceRow + static_cast<size_t>(x) * 4, 4);
        return;
      }
      if (moved && nearest) {
        // Texture2D::Sample for a clamped, nearest-texel source, without its generality.
        const float sx = std::isfinite(at.x) ? at.x * fw : 0.0f, sy = std::isfinite(at.y) ? (1.0f - at.y) * fh : fh;
        const int tx = sx >= fw ? width - 1 : (sx > 0 ? static_cast<int>(sx) : 0);
        const int ty = sy >= fh ? height - 1 : (sy > 0 ? static_cast<int>(sy) : 0);
        const uint8_t* t = pixels + (static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)) * 4;
        if (!(shine > 0)) {  // a trough: the moved texel as it is
          std::memcpy(out, t, 4);
          return;
        }
        // A crest: towards the reflection colour by shine (at most 1), in bytes.
        const int k = static_cast<int>(shine * 256.0f + 0.5f);
        for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(t[ch] + (((tint8[ch] - t[ch]) * k) >> 8));
        out[3] = t[3];
        return;
      }
      const Color c = moved ? r.Mix(source->Sample(at), shine) : source->Sample({u, v});
      out[0] = ToByte(c.r);
      out[1] = ToByte(c.g);
      out[2] = ToByte(c.b);
      out[3] = ToByte(c.a);
    };
    // Pixels [from, to) of a frame sampled at its nearest texel, as `pixel` draws them: for a run
    // of pixels at once, each ring's distances (RingRun) and its share of the pixels' sums
    // (RingSums); then each pixel.
    auto drawSpan = [&](int from, int to) {
      constexpr int Chunk = 256;
      float dxs[Chunk], inv[Chunk], ss[Chunk];
      for (int at = from; at < to; at += Chunk) {
        const int n = std::min(Chunk, to - at);
        // Each pixel's sums over the rings, ring by ring (the order Displace adds them in).
        float oxs[Chunk], oys[Chunk], crests[Chunk];
        uint8_t covers[Chunk];
        std::fill_n(oxs, n, 0.0f), std::fill_n(oys, n, 0.0f), std::fill_n(crests, n, 0.0f), std::fill_n(covers, n, 0);
        for (int k = 0; k < r.count; ++k) {
          const Ring& ring = r.rings[k];
          RingRun(ring, v, at, n, du, r.aspect, dxs, inv, ss);
          RingSums(r, ring, v - ring.y, n, dxs, inv, ss, oxs, oys, crests, covers);
        }
        for (int i = 0; i < n; ++i) {
          const int x = at + i;
          uint8_t* out = &row[static_cast<size_t>(x) * 4];
          const float ox = oxs[i], oy = oys[i], crest = crests[i];
          if (!covers[i]) {
            std::memcpy(out, sourceRow + static_cast<size_t>(x) * 4, 4);
            continue;
          }
          const float u = (static_cast<float>(x) + 0.5f) * du;
          const Vector2 moved{u + ox * r.refraction * r.invAspect, v + oy * r.refraction};
          const float shine = std::clamp(std::clamp(crest, 0.0f, 1.0f) * r.reflection, 0.0f, 1.0f);
          const float sx = std::isfinite(moved.x) ? moved.x * fw : 0.0f, sy = std::isfinite(moved.y) ? (1.0f - moved.y) * fh : fh;
          const int tx = sx >= fw ? width - 1 : (sx > 0 ? static_cast<int>(sx) : 0);
          const int ty = sy >= fh ? height - 1 : (sy > 0 ? static_cast<int>(sy) : 0);
          const uint8_t* t = pixels + (static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)) * 4;
          if (!(shine > 0)) {
            std::memcpy(out, t, 4);
            continue;
          }
          const int kk = static_cast<int>(shine * 256.0f + 0.5f);
          for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(t[ch] + (((tint8[ch] - t[ch]) * kk) >> 8));
          out[3] = t[3];
        }
      }
    };
    if (!spanned) {
      for (int x = 0; x < width; ++x) pixel(x);
      return;
    }
    int x = 0;
    for (int i = 0; i < spanCount; ++i) {
      if (spans[i].from > x) {
        std::memcpy(&row[static_cast<size_t>(x) * 4], sourceRow + static_cast<size_t>(x) * 4,
                    static_cast<size_t>(spans[i].from - x) * 4);
        x = spans[i].from;
      }
      if (spans[i].to <= x) continue;
      if (nearest) drawSpan(x, spans[i].to);
      else
        for (; x < spans[i].to; ++x) pixel(x);
      x = spans[i].to;
    }
    std::memcpy(&row[static_cast<size_t>(x) * 4], sourceRow + static_cast<size_t>(x) * 4, static_cast<size_t>(width - x) * 4);
  };
}

// The pixels the rows above may change: each ring's square around its outer circle, two pixels
// wider each way than the columns and rows its spans can take. Nothing when no ring is under way;
// the whole pass (nullopt) for a source of another size, which is sampled rather than copied.
std::optional<Engine::PixelRect> RippleReach(const ShaderContext& pass, int width, int height) {
  const Engine::Texture2D* source = pass.source;
  if (!source || source->width() != width || source->height() != height) return std::nullopt;
  RipplePass ripple;
  if (width <= 0 || height <= 0 || !ripple.Read(pass)) return Engine::PixelRect{};
  const RippleMath& m = ripple.math;
  if (!(m.aspect > 0) || !std::isfinite(m.aspect)) return std::nullopt;
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  Engine::PixelRect reach;
  for (int i = 0; i < m.count; ++i) {
    const Ring& r = m.rings[i];
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.front)) return std::nullopt;
    auto clampTo = [](float v, float hi) { return static_cast<int>(std::clamp(v, -4.0f, hi + 4)); };
    const int x0 = clampTo(std::floor((r.x - r.front) / m.aspect * fw - 0.5f) - 3, fw);
    const int x1 = clampTo(std::ceil((r.x + r.front) / m.aspect * fw - 0.5f) + 4, fw);
    const int y0 = clampTo(std::floor((1 - r.y - r.front) * fh - 0.5f) - 2, fh);
    const int y1 = clampTo(std::ceil((1 - r.y + r.front) * fh - 0.5f) + 3, fh);
    reach = reach.Union(Engine::PixelRect{x0, y0, x1, y1}.Intersect({0, 0, width, height}));
  }
  return reach;
}

// ---- the wheel's pictures, drawn by shaders over their images (the renderer does not turn
// images, so the disc shader turns its sectors by the wheel's angle itself, and the prize texts
// are moved round with them, upright)

constexpr int Sectors = EffectsLayout::Sectors;
constexpr float SectorDegrees = 360.0f / Sectors;

const Color SectorColors[2] = {{0.86f, 0.18f, 0.22f, 1}, {0.98f, 0.82f, 0.25f, 1}};
const Color LabelColors[2] = {{1, 1, 1, 1}, {0.35f, 0.12f, 0.45f, 1}};  // on each sector colour
const Color Rim{0.35f, 0.12f, 0.45f, 1};

// The disc in uv: sectors alternating in colour, counted counter-clockwise from the +x axis of
// the wheel's own frame, turned by "_Angle" degrees; a rim and a hub. Outside the circle it is
// transparent. "_Angle" is read once for a band of pixels; each pixel then turns its point back by
// the angle and finds its sector from the signs and sizes of the turned point's coordinates (the
// eighth of the circle it lies in), with no angle computed.
Engine::Shader::Function PrepareWheelDisc(const ShaderContext& pass) {
  const float radians = pass.GetFloat("_Angle") * (std::numbers::pi_v<float> / 180.0f);
  const float cosA = std::cos(radians), sinA = std::sin(radians);
  return [cosA, sinA](const ShaderContext& c) -> Color {
    const float dx = c.uv.x - 0.5f, dy = c.uv.y - 0.5f;
    const float r2 = (dx * dx + dy * dy) * 4;  // 1 at the rim
    if (r2 > 1) return Color::clear();
    if (r2 > 0.92f * 0.92f || r2 < 0.12f * 0.12f) return Rim;
    // The point in the wheel's own frame: turned back by the angle.
    const float x = dx * cosA + dy * sinA, y = dy * cosA - dx * sinA;
    int sector;
    if (y >= 0) sector = x > 0 ? (y < x ? 0 : 1) : (y > -x ? 2 : 3);
    else sector = x < 0 ? (-y < -x ? 4 : 5) : (-y > x ? 6 : 7);
    return SectorColors[sector % 2];
  };
}

// A triangle pointing down, filling the image.
Color WheelPointer(const ShaderContext& c) {
  const float halfWidth = 0.5f * c.uv.y;  // 0 at the bottom tip, 0.5 at the top
  return std::fabs(c.uv.x - 0.5f) <= halfWidth ? Color{1, 1, 1, 1} : Color::clear();
}

// Where sector k's prize text stands, in canvas units from the hub, with the wheel at `angle`.
Vector2 LabelOffset(int k, float angle) {
  const float radians = ((static_cast<float>(k) + 0.5f) * SectorDegrees + angle) * (std::numbers::pi_v<float> / 180);
  const float radius = EffectsLayout::WheelSize * 0.5f * 0.64f;
  return {radius * std::cos(radians), radius * std::sin(radians)};
}

// Feeds the wheel's present angle to its disc's material and moves the prize texts with their
// sectors, every frame (after the physics steps that turn it).
class WheelDial : public Engine::Script {
 public:
  Engine::Ref<Engine::Transform> node;
  std::shared_ptr<Engine::Material> material;
  std::vector<Engine::Ref<Engine::Text>> labels;

  void Place() {
    if (!node) return;
    const float angle = node->eulerAngles().z;
    if (material) material->SetFloat("_Angle", angle);
    for (size_t k = 0; k < labels.size(); ++k) {
      if (!labels[k]) continue;
      const Vector2 at = LabelOffset(static_cast<int>(k), angle);
      static_cast<Engine::RectTransform&>(labels[k]->transform())
          .anchoredPosition({EffectsLayout::HubX + at.x, EffectsLayout::HubY + at.y});
    }
  }

 protected:
  void Update() override { Place(); }
};

// ---- layout

Engine::RectTransform& Ui(const char* name, Engine::Transform& parent, Vector2 anchor, Vector2 position,
                          Vector2 size, Vector2 pivot = {0.5f, 0.5f}) {
  auto& object = Engine::GameObject::Create(name, Engine::GameObject::Kind::UI);
  object.transform().SetParent(&parent, false);
  auto& rt = static_cast<Engine::RectTransform&>(object.transform());
  rt.anchorMin(anchor);
  rt.anchorMax(anchor);
  rt.pivot(pivot);
  rt.anchoredPosition(position);
  rt.sizeDelta(size);
  return rt;
}

Engine::Transform& FindOrMakeCanvas() {
  if (Engine::GameObject* canvas = Engine::GameObject::Find("Canvas")) return canvas->transform();
  auto& object = Engine::GameObject::Create("Canvas", Engine::GameObject::Kind::UI);
  object.AddComponent<Engine::Canvas>();
  auto* scaler = object.AddComponent<Engine::CanvasScaler>();
  scaler->uiScaleMode = Engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {1080, 1920};
  return object.transform();
}

Engine::Camera& FindOrMakeCamera() {
  if (Engine::Camera* camera = Engine::Camera::main()) return *camera;
  auto* camera = Engine::GameObject::Create("Main Camera").AddComponent<Engine::Camera>();
  camera->backgroundColor = {0.07f, 0.09f, 0.2f, 1};
  return *camera;
}

constexpr Vector2 WheelCentre{EffectsLayout::HubX, EffectsLayout::HubY};
constexpr float WheelSize = EffectsLayout::WheelSize;
constexpr int BarCount = 17;
constexpr float BarPitch = 36;

}  // namespace

void RegisterRippleShader() {
  Engine::Shader::RegisterPrepared(Orvane::RippleEffect::ShaderName, PrepareRipple, PrepareRippleRows, RippleReach);
}

Effects ShowEffects(const std::string& label) {
  RegisterRippleShader();
  Effects made;
  Engine::Transform& canvas = FindOrMakeCanvas();
  Engine::Transform& root = Ui("Effects", canvas, {0, 0}, {0, 0}, {1080, 1920}, {0, 0});

  // The wheel: a disc whose shader draws its sectors at the angle of the axle that the LuckyWheel
  // turns, its prize texts and a pointer above it.
  Engine::RectTransform& disc = Ui("WheelDisc", root, {0, 0}, WheelCentre, {WheelSize, WheelSize});
  auto discMaterial =
      std::make_shared<Engine::Material>(&Engine::Shader::RegisterPrepared("HotUpdate/Wheel Disc", PrepareWheelDisc));
  discMaterial->dontSave = true;
  disc.gameObject().AddComponent<Engine::Image>()->material(discMaterial);
  auto* dial = disc.gameObject().AddComponent<WheelDial>();
  dial->material = discMaterial;
  for (int k = 0; k < Sectors; ++k) {
    Engine::RectTransform& at = Ui("Prize", root, {0, 0}, WheelCentre, {120, 48});
    auto* text = at.gameObject().AddComponent<Engine::Text>();
    text->text = EffectsLayout::Prizes[k];
    text->fontSize = 34;
    text->color = LabelColors[k % 2];
    text->horizontalAlignment = Engine::HorizontalAlignment::Center;
    text->verticalAlignment = Engine::VerticalAlignment::Middle;
    text->wrap = false;
    made.labels.push_back(text);
    dial->labels.emplace_back(text);
  }
  Engine::RectTransform& pointer =
      Ui("WheelPointer", root, {0, 0}, {WheelCentre.x, WheelCentre.y + WheelSize / 2 - 10}, {48, 60}, {0.5f, 0});
  pointer.gameObject().AddComponent<Engine::Image>()->material(
      std::make_shared<Engine::Material>(&Engine::Shader::Register("HotUpdate/Wheel Pointer", WheelPointer)));

  // What the wheel turns is an axle of its own, drawn by nothing: the renderer draws an image
  // upright over its turned rectangle's bounds, so a turned disc would grow and shrink.
  Engine::GameObject& axle = Engine::GameObject::Create("WheelAxle", Engine::GameObject::Kind::UI);
  axle.transform().SetParent(&disc, false);
  dial->node = Engine::Ref<Engine::Transform>(&axle.transform());
  made.wheel = disc.gameObject().AddComponent<Orvane::LuckyWheel>();
  made.wheel->node = Engine::Ref<Engine::Transform>(&axle.transform());
  made.wheel->Init(720, 30, 1, 2);
  dial->Place();

  // Ripples on the camera's image, from the wheel's hub on every press (and, once PlayEffects has
  // spun the wheel, when it rests).
  made.camera = &FindOrMakeCamera();
  made.ripple = made.camera->gameObject().GetComponent<Orvane::RippleEffect>();
  if (!made.ripple) made.ripple = made.camera->gameObject().AddComponent<Orvane::RippleEffect>();
  made.ripple->c = Engine::Ref<Engine::Camera>(made.camera);
  made.click = root.gameObject().AddComponent<Orvane::ClickEmit>();
  made.click->ripple = Engine::Ref<Orvane::RippleEffect>(made.ripple);
  made.click->x = WheelCentre.x / 1080;
  made.click->y = WheelCentre.y / 1920;

  // The bars, under the wheel, growing up from their bottom edge.
  Engine::Transform& bars =
      Ui("SoundWave", root, {0, 0}, {540, EffectsLayout::BarsBottom}, {BarCount * BarPitch, 100}, {0.5f, 0});
  for (int i = 0; i < BarCount; ++i) {
    Engine::RectTransform& bar =
        Ui("Bar", bars, {0, 0}, {(static_cast<float>(i) + 0.5f) * BarPitch, 0}, {21, 23}, {0.5f, 0});
    bar.gameObject().AddComponent<Engine::Image>()->color = {0.3f, 0.85f, 0.75f, 1};
  }
  made.bars = bars.gameObject().AddComponent<Orvane::SoundWaveEffect>();
  Engine::Log::Info(label + "the wheel turns idly until the round");
  return made;
}

void PlayEffects(Effects& made, const std::string& label, std::function<void()> rested) {
  // The prize: sector k is under the pointer (straight up, 90 degrees) when the wheel rests at
  // -(end angle mod 360), so the end angle is the sector's middle less 90 degrees.
  made.prize = Engine::Random::Range(0, Sectors);
  const float endAngle = std::fmod((static_cast<float>(made.prize) + 0.5f) * SectorDegrees - 90.0f + 360.0f, 360.0f);
  const std::string prize = EffectsLayout::Prizes[made.prize];
  Engine::Ref<Orvane::RippleEffect> ripple(made.ripple);
  const float x = WheelCentre.x / 1080, y = WheelCentre.y / 1920;
  made.wheel->node->rotation(Engine::Quaternion::identity());
  made.wheel->SwitchStart(endAngle, [label, prize, ripple, x, y, rested = std::move(rested)] {
    Engine::Log::Info(label + "lucky wheel stopped at prize " + prize);
    if (ripple) ripple->Emit(x, y);
    if (rested) rested();
  });
  Engine::Log::Info(label + "lucky wheel spins to prize " + prize);
  made.bars->PlayEffect();
}

}  // namespace HotUpdate
