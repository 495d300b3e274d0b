/*
 * Keeps a picture's level 0 as RGBA bytes in pixels_, with two things derived from it: alpha_, the
 * one-byte form of an Alpha8 texture, and mips_, the smaller levels. Single-pixel writes go to
 * level 0 and keep alpha_ in step, but leave mips_ stale until Apply averages each level from the
 * one above. ResizeMips has to run before Apply after a size change, since Apply fills only levels
 * that already exist. Sample picks one level and reads it by wrap and filter mode.
 */
#include "engine/ui/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/ui/ImageCodec.h"

namespace Engine {

Color32 Color32::From(Color c) {
  // Clamping first keeps the rounded value within a byte. Halves round up: 0.5 gives 127.5, stored
  // as 128.
  auto channel = [](float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

Texture2D::Texture2D(int width, int height, Color fill) : Object("Texture2D"), width_(width), height_(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  Color32 c = Color32::From(fill);
  // Multiplied as size_t because an int product would overflow: 30000 × 30000 × 4 is 3.6 billion.
  pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
    pixels_[i + 3] = c.a;
  }
}

Texture2D::Texture2D(int width, int height, std::vector<uint8_t> rgba)
    : Object("Texture2D"), width_(width), height_(height), pixels_(std::move(rgba)) {
  // The sign test must precede the byte count: -2 × -2 converted to size_t wraps to 4, so a
  // 16-byte buffer would match.
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  if (pixels_.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw std::invalid_argument("Texture2D: pixel bytes do not match the size");
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : Object("Texture2D"), width_(width), height_(height), format_(format), mipChain_(mipChain) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  // Reads format_ and mipChain_, which the initializer list has already set.
  Reinitialize(width, height);
}

// The change is counted at this call, not as bytes are written; an Apply after the writes counts
// again. The span points into pixels_, so Reinitialize or a successful LoadImage invalidates it.
std::span<uint8_t> Texture2D::writablePixels() {
  Touch();
  if (format_ != TextureFormat::RGBA32)
    throw std::logic_error("Texture2D: only an RGBA32 texture's pixels are written in place");
  return pixels_;
}

std::span<const uint8_t> Texture2D::rawData() const {
  return format_ == TextureFormat::Alpha8 ? std::span<const uint8_t>(alpha_) : std::span<const uint8_t>(pixels_);
}

void Texture2D::Reinitialize(int width, int height) {
  Touch();
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // assign, unlike resize, also clears the texels that were there before.
  pixels_.assign(texels * 4, 0);
  if (format_ == TextureFormat::Alpha8) {
    alpha_.assign(texels, 0);
    // White with no alpha, as an Alpha8 texel reads.
    for (size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
  }
  // The new size must be stored before ResizeMips, which reads it from the members.
  width_ = width;
  height_ = height;
  ResizeMips();
}

void Texture2D::ResizeMips() {
  mips_.clear();
  if (!mipChain_ || width_ <= 0 || height_ <= 0) return;
  // Halves both sides until each is 1: 5 × 2 gives levels of 2 × 1 and 1 × 1. A 1 × 1 texture gets
  // none.
  for (int w = width_, h = height_; w > 1 || h > 1;) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    mips_.emplace_back(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  }
}

size_t Texture2D::Offset(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("Texture2D: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside " + std::to_string(width_) + "x" + std::to_string(height_));
  // A byte offset, not a texel index: (3, 2) in a texture 10 wide is (2 × 10 + 3) × 4 = 92.
  return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  const uint8_t* p = &pixels_[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 value) {
  Touch();
  const size_t at = Offset(x, y);
  uint8_t* p = &pixels_[at];
  if (format_ == TextureFormat::Alpha8) {
    // Four RGBA bytes stand for one alpha byte, so offset 92 is alpha_[23]. Colour is forced to
    // white to keep both forms in agreement.
    alpha_[at / 4] = value.a;
    value.r = value.g = value.b = 255;
  }
  p[0] = value.r;
  p[1] = value.g;
  p[2] = value.b;
  p[3] = value.a;
}

Color Texture2D::GetPixel(int x, int y) const {
  const Color32 c = GetPixel32(x, y);
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

void Texture2D::Apply(bool updateMipmaps) {
  // Counted even when no level is rebuilt, as level 0 may have been written through a span.
  Touch();
  if (!updateMipmaps || mips_.empty()) return;
  const std::vector<uint8_t>* above = &pixels_;
  int aw = width_, ah = height_;
  for (std::vector<uint8_t>& level : mips_) {
    const int w = std::max(1, aw / 2), h = std::max(1, ah / 2);
    // Each texel is the mean of the 2 × 2 above it (an odd last row or column is left out; a
    // side of 1 repeats its texel).
    for (int y = 0; y < h; ++y) {
      // Five rows make two: rows 0 to 3 are read and row 4 is not. With one row, both indices
      // become 0.
      const int y0 = std::min(2 * y, ah - 1), y1 = std::min(2 * y + 1, ah - 1);
      for (int x = 0; x < w; ++x) {
        const int x0 = std::min(2 * x, aw - 1), x1 = std::min(2 * x + 1, aw - 1);
        auto at = [&](int tx, int ty) { return &(*above)[(static_cast<size_t>(ty) * static_cast<size_t>(aw) + static_cast<size_t>(tx)) * 4]; };
        const uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
        uint8_t* out = &level[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        // Adding 2 before dividing rounds to nearest: a sum of 2 gives 1, not 0.
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
      }
    }
    // The next level averages the one just filled, so levels must be built from largest to
    // smallest.
    above = &level;
    aw = w;
    ah = h;
  }
}

namespace {

// A texel index in [0, n) per the wrap mode.
int WrapIndex(int i, int n, TextureWrapMode mode) {
  if (mode == TextureWrapMode::Clamp) return std::clamp(i, 0, n - 1);
  // In C++ the remainder takes the dividend's sign: -1 % 4 is -1, which becomes 3. n must be
  // positive.
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// A coordinate brought into a range where the float-to-int steps below are exact and safe: one
// turn for Repeat, just past the edges for Clamp (beyond them every texel is the edge one).
float Reduce(float t, TextureWrapMode mode) {
  if (!std::isfinite(t)) return 0.0f;
  // -0.25 becomes 0.75, and 2.25 becomes 0.25.
  if (mode == TextureWrapMode::Repeat) return t - std::floor(t);
  return std::clamp(t, -1.0f, 2.0f);
}

}  // namespace

Color Texture2D::Sample(Vector2 uv, int level) const {
  if (width_ <= 0 || height_ <= 0) return Color::clear();
  level = std::clamp(level, 0, mipmapCount() - 1);
  const std::vector<uint8_t>& data = level == 0 ? pixels_ : mips_[static_cast<size_t>(level - 1)];
  // Shifting gives the same sizes as the repeated halving in ResizeMips: 5 becomes 2, then 1.
  const int w = std::max(1, width_ >> level), h = std::max(1, height_ >> level);
  // Columns from the left, rows from the top.
  const float u = Reduce(uv.x, wrapMode_), v = 1.0f - Reduce(uv.y, wrapMode_);
  // Wraps both indices, so callers may pass ones just outside the level, such as -1 or w.
  auto texel = [&](int x, int y) {
    return &data[(static_cast<size_t>(WrapIndex(y, h, wrapMode_)) * static_cast<size_t>(w) +
                  static_cast<size_t>(WrapIndex(x, w, wrapMode_))) * 4];
  };
  constexpr float Unit = 1.0f / 255.0f;
  if (filterMode_ == FilterMode::Point) {
    const uint8_t* p = texel(static_cast<int>(std::floor(u * static_cast<float>(w))),
                             static_cast<int>(std::floor(v * static_cast<float>(h))));
    return {p[0] * Unit, p[1] * Unit, p[2] * Unit, p[3] * Unit};
  }
  // Texel centres lie at half positions. With w = 4, u = 0.5 gives fx = 1.5, an equal blend of
  // columns 1 and 2.
  const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
  // floor, not a plain cast, which would turn -0.5 into 0. At u = 0 the left column is -1: the
  // last column for Repeat, column 0 for Clamp.
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  const uint8_t *a = texel(x0, y0), *b = texel(x0 + 1, y0), *c = texel(x0, y0 + 1), *d = texel(x0 + 1, y0 + 1);
  // The weights sum to 1: tx = 0.25 and ty = 0.5 give 0.375, 0.125, 0.375 and 0.125.
  const float wa = (1 - tx) * (1 - ty), wb = tx * (1 - ty), wc = (1 - tx) * ty, wd = tx * ty;
  auto mix = [&](int k) { return (a[k] * wa + b[k] * wb + c[k] * wc + d[k] * wd) * Unit; };
  return {mix(0), mix(1), mix(2), mix(3)};
}


bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
  std::optional<DecodedImage> decoded = ImageCodec::Decode(bytes);
  // No member has been touched yet, so a failed decode also leaves changeCount() as it was.
  if (!decoded) return false;
  pixels_ = std::move(decoded->rgba);
  alpha_.clear();
  format_ = TextureFormat::RGBA32;
  width_ = decoded->width;
  height_ = decoded->height;
  ResizeMips();
  // Fills the levels just sized and, through its Touch, makes the new picture count as a change.
  Apply();
  return true;
}

// Only level 0 is saved. An Alpha8 texture's PNG loads back as RGBA32.
std::vector<uint8_t> Texture2D::EncodeToPNG() const { return ImageCodec::EncodePng(width_, height_, pixels_); }

std::vector<uint8_t> Texture2D::EncodeToPNGQuickToDecode() const {
  return ImageCodec::EncodePng(width_, height_, pixels_, PngRowFilter::Up);
}

}  // namespace Engine
