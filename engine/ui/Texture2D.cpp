#include "engine/ui/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <spng.h>
#include <turbojpeg.h>

#include "engine/ui/StbImage.h"

namespace Engine {

Color32 Color32::From(Color c) {
  auto channel = [](float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

Texture2D::Texture2D(int width, int height, Color fill) : Object("Texture2D"), width_(width), height_(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  Color32 c = Color32::From(fill);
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
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  if (pixels_.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw std::invalid_argument("Texture2D: pixel bytes do not match the size");
}

void Texture2D::Reinitialize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  width_ = width;
  height_ = height;
}

size_t Texture2D::Offset(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("Texture2D: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside " + std::to_string(width_) + "x" + std::to_string(height_));
  return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  const uint8_t* p = &pixels_[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 value) {
  uint8_t* p = &pixels_[Offset(x, y)];
  p[0] = value.r;
  p[1] = value.g;
  p[2] = value.b;
  p[3] = value.a;
}

namespace {

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof PngSignature &&
         std::equal(std::begin(PngSignature), std::end(PngSignature), bytes.begin());
}
// JPEG's start-of-image marker.
bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool WithinLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= Texture2D::MaxImageSide && height <= Texture2D::MaxImageSide &&
         width * height <= Texture2D::MaxImagePixels;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// PNG of any colour type and depth as 8-bit RGBA (16-bit samples keep their high byte; tRNS
// becomes alpha; no gamma is applied).
bool DecodePng(std::span<const uint8_t> bytes, Decoded& out) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return false;
  // Ancillary chunks (text, profiles) are bounded too: a few of them cannot take much memory.
  constexpr size_t ChunkLimit = size_t{16} << 20, ChunkCacheLimit = size_t{64} << 20;
  if (spng_set_image_limits(ctx.get(), Texture2D::MaxImageSide, Texture2D::MaxImageSide) != 0 ||
      spng_set_chunk_limits(ctx.get(), ChunkLimit, ChunkCacheLimit) != 0 ||
      spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0)
    return false;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || !WithinLimits(ihdr.width, ihdr.height)) return false;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0 ||
      size != static_cast<size_t>(ihdr.width) * ihdr.height * 4)
    return false;
  std::vector<uint8_t> rgba(size);
  if (spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return false;
  out = {static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), std::move(rgba)};
  return true;
}

// Baseline or progressive JPEG as opaque RGBA. Damaged scan data the library can read past (it
// warns) still gives a picture; a header or marker it cannot read does not.
bool DecodeJpeg(std::span<const uint8_t> bytes, Decoded& out) {
  if (bytes.size() > std::numeric_limits<unsigned long>::max()) return false;
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return false;
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0 ||
      !WithinLimits(width, height))
    return false;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // At most 500 scans in a progressive picture: more only make a small file slow to decode.
  const int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(tj.get(), bytes.data(), size, pixels.data(), width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA,
                    flags) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING)
    return false;
  if (cmyk) {
    // Inverted CMYK as Adobe writes it: each colour times black.
    auto times = [](unsigned a, unsigned b) {
      unsigned t = a * b + 128;
      return static_cast<uint8_t>((t + (t >> 8)) >> 8);
    };
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const unsigned k = pixels[i + 3];
      pixels[i] = times(pixels[i], k);
      pixels[i + 1] = times(pixels[i + 1], k);
      pixels[i + 2] = times(pixels[i + 2], k);
      pixels[i + 3] = 255;
    }
  }
  out = {width, height, std::move(pixels)};
  return true;
}

}  // namespace

bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
  Decoded decoded;
  if (IsPng(bytes)) {
    if (!DecodePng(bytes, decoded)) return false;
  } else if (IsJpeg(bytes)) {
    if (!DecodeJpeg(bytes, decoded)) return false;
  } else {
    return false;
  }
  pixels_ = std::move(decoded.rgba);
  width_ = decoded.width;
  height_ = decoded.height;
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  if (pixels_.empty()) return out;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                        bytes + size);
  };
  if (!stbi_write_png_to_func(append, &out, width_, height_, 4, pixels_.data(), width_ * 4)) out.clear();
  return out;
}

std::vector<uint8_t> Texture2D::EncodeToPNGQuickToDecode() const {
  constexpr int Up = 2;  // the PNG row filter stb is told to use for every row
  const int chosen = std::exchange(stbi_write_force_png_filter, Up);
  std::vector<uint8_t> out = EncodeToPNG();
  stbi_write_force_png_filter = chosen;
  return out;
}

}  // namespace Engine
