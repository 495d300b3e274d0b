#include "engine/ui/Texture2D.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#if !defined(__EMSCRIPTEN__)
#include <libdeflate.h>
#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <cstring>
#endif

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

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : Object("Texture2D"), width_(width), height_(height), format_(format), mipChain_(mipChain) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  Reinitialize(width, height);
}

std::span<uint8_t> Texture2D::writablePixels() {
  if (format_ != TextureFormat::RGBA32)
    throw std::logic_error("Texture2D: only an RGBA32 texture's pixels are written in place");
  return pixels_;
}

std::span<const uint8_t> Texture2D::rawData() const {
  return format_ == TextureFormat::Alpha8 ? std::span<const uint8_t>(alpha_) : std::span<const uint8_t>(pixels_);
}

void Texture2D::Reinitialize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
  pixels_.assign(texels * 4, 0);
  if (format_ == TextureFormat::Alpha8) {
    alpha_.assign(texels, 0);
    // White with no alpha, as an Alpha8 texel reads.
    for (size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
  }
  width_ = width;
  height_ = height;
  ResizeMips();
}

void Texture2D::ResizeMips() {
  mips_.clear();
  if (!mipChain_ || width_ <= 0 || height_ <= 0) return;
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
  return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  const uint8_t* p = &pixels_[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 value) {
  const size_t at = Offset(x, y);
  uint8_t* p = &pixels_[at];
  if (format_ == TextureFormat::Alpha8) {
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
  if (!updateMipmaps || mips_.empty()) return;
  const std::vector<uint8_t>* above = &pixels_;
  int aw = width_, ah = height_;
  for (std::vector<uint8_t>& level : mips_) {
    const int w = std::max(1, aw / 2), h = std::max(1, ah / 2);
    // Each texel is the mean of the 2 × 2 above it (an odd last row or column is left out; a
    // side of 1 repeats its texel).
    for (int y = 0; y < h; ++y) {
      const int y0 = std::min(2 * y, ah - 1), y1 = std::min(2 * y + 1, ah - 1);
      for (int x = 0; x < w; ++x) {
        const int x0 = std::min(2 * x, aw - 1), x1 = std::min(2 * x + 1, aw - 1);
        auto at = [&](int tx, int ty) { return &(*above)[(static_cast<size_t>(ty) * static_cast<size_t>(aw) + static_cast<size_t>(tx)) * 4]; };
        const uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
        uint8_t* out = &level[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
      }
    }
    above = &level;
    aw = w;
    ah = h;
  }
}

namespace {

// A texel index in [0, n) per the wrap mode.
int WrapIndex(int i, int n, TextureWrapMode mode) {
  if (mode == TextureWrapMode::Clamp) return std::clamp(i, 0, n - 1);
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// A coordinate brought into a range where the float-to-int steps below are exact and safe: one
// turn for Repeat, just past the edges for Clamp (beyond them every texel is the edge one).
float Reduce(float t, TextureWrapMode mode) {
  if (!std::isfinite(t)) return 0.0f;
  if (mode == TextureWrapMode::Repeat) return t - std::floor(t);
  return std::clamp(t, -1.0f, 2.0f);
}

}  // namespace

Color Texture2D::Sample(Vector2 uv, int level) const {
  if (width_ <= 0 || height_ <= 0) return Color::clear();
  level = std::clamp(level, 0, mipmapCount() - 1);
  const std::vector<uint8_t>& data = level == 0 ? pixels_ : mips_[static_cast<size_t>(level - 1)];
  const int w = std::max(1, width_ >> level), h = std::max(1, height_ >> level);
  // Columns from the left, rows from the top.
  const float u = Reduce(uv.x, wrapMode_), v = 1.0f - Reduce(uv.y, wrapMode_);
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
  const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  const uint8_t *a = texel(x0, y0), *b = texel(x0 + 1, y0), *c = texel(x0, y0 + 1), *d = texel(x0 + 1, y0 + 1);
  const float wa = (1 - tx) * (1 - ty), wb = tx * (1 - ty), wc = (1 - tx) * ty, wd = tx * ty;
  auto mix = [&](int k) { return (a[k] * wa + b[k] * wb + c[k] * wc + d[k] * wd) * Unit; };
  return {mix(0), mix(1), mix(2), mix(3)};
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

#if defined(__EMSCRIPTEN__)
// The browser build has no Debian libraries: PNG goes through stb's PNG path (any colour type
// and depth as 8-bit RGBA; tRNS becomes alpha), and JPEG is not decoded there.

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Whether every chunk up to IEND (or the end) is whole and matches its checksum. stb does not
// check them, libspng does: a damaged picture is refused in both builds.
bool ChunksIntact(std::span<const uint8_t> bytes) {
  size_t at = sizeof PngSignature;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return false;
    const uint32_t length = BigEndian32(bytes, at);
    if (length > bytes.size() - at - 12) return false;
    if (Crc32(bytes.subspan(at + 4, size_t{length} + 4)) != BigEndian32(bytes, at + 8 + length)) return false;
    const bool end = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), "IEND");
    at += size_t{length} + 12;
    if (end) return true;
  }
  return true;
}

bool DecodePng(std::span<const uint8_t> bytes, Decoded& out) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) || !ChunksIntact(bytes)) return false;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The header's size is checked before any pixel memory is taken.
  if (!stbi_info_from_memory(data, size, &width, &height, &channels) || !WithinLimits(width, height)) return false;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, size, &width, &height, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  out = {width, height, std::vector<uint8_t>(pixels.get(), pixels.get() + count)};
  return true;
}

bool DecodeJpeg(std::span<const uint8_t>, Decoded&) { return false; }
#else
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// out = in + prev, byte by byte (mod 256), sixteen bytes at a time: compilers leave the plain loop
// unvectorised, and it is most of the work of a row filtered by Up.
void AddRows(const uint8_t* in, const uint8_t* prev, uint8_t* out, size_t size) {
  using Bytes16 = uint8_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    Bytes16 a, b;
    std::memcpy(&a, in + i, 16);
    std::memcpy(&b, prev + i, 16);
    a += b;
    std::memcpy(out + i, &a, 16);
  }
  for (; i < size; ++i) out[i] = static_cast<uint8_t>(in[i] + prev[i]);
}

// One row of 8-bit RGBA unfiltered into `out`. `prev` is the row above, already unfiltered
// (nullptr for the top row, which the filters read as zeros). `out` may lie at or before `in` in
// the same buffer (rows compacted in place): each byte of `in` is read before the byte it shares
// is written. Returns false for a filter byte that names no filter.
bool UnfilterRgbaRow(uint8_t filter, const uint8_t* in, const uint8_t* __restrict prev, uint8_t* out, size_t size) {
  constexpr size_t Bpp = 4;
  switch (filter) {
    case 0:
      std::memmove(out, in, size);
      return true;
    case 1:  // Sub
      for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(in[i] + (i >= Bpp ? out[i - Bpp] : 0));
      return true;
    case 2:  // Up
      if (!prev) {
        std::memmove(out, in, size);
        return true;
      }
      AddRows(in, prev, out, size);
      return true;
    case 3:  // Average
      for (size_t i = 0; i < size; ++i) {
        const unsigned left = i >= Bpp ? out[i - Bpp] : 0, up = prev ? prev[i] : 0;
        out[i] = static_cast<uint8_t>(in[i] + ((left + up) >> 1));
      }
      return true;
    case 4:  // Paeth
      for (size_t i = 0; i < size; ++i) {
        const int a = i >= Bpp ? out[i - Bpp] : 0, b = prev ? prev[i] : 0, c = i >= Bpp && prev ? prev[i - Bpp] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        out[i] = static_cast<uint8_t>(in[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      return true;
    default:
      return false;
  }
}

// `size` zero bytes for decoded pixels. A large buffer is often fresh memory from the kernel, and
// taking a fault on each of its pages as the zeros go in costs more than the decode's own writes;
// such a buffer (its first whole page not yet in memory) has its pages mapped in one call first.
std::vector<uint8_t> ZeroedPixels(size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t start = (begin + page - 1) & ~(page - 1), end = (begin + size) & ~(page - 1);
  unsigned char resident = 1;
  // Only a hint: an older kernel refuses it, and the zeros below map the pages anyway.
  if (end > start + 16 * page && ::mincore(reinterpret_cast<void*>(start), page, &resident) == 0 && !(resident & 1))
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
  bytes.resize(size);
  return bytes;
}

// The form the publisher and the screenshots write: 8-bit RGBA, not interlaced, nothing but
// IHDR, IDAT and IEND. Decoded here: libdeflate inflates the whole stream (checking its Adler-32)
// into one buffer of exactly the rows the header promises, whose rows are then unfiltered in
// place, each moved up over the filter bytes before it, so that the buffer becomes the pixels.
// Debian's libspng unfilters byte by byte and inflates a row per call through zlib, which makes
// its decode of such a picture far slower than the inflate alone. Anything else, and anything
// off in this form (a checksum, the stream, a filter byte, the row count, data after the
// stream), is left to libspng: returns false with `out` untouched, and libspng decodes or
// refuses the picture as it would have anyway.
bool DecodeSimpleRgbaPng(std::span<const uint8_t> bytes, Decoded& out) {
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  // The chunk at `at`, whole and intact: its data's length; nothing when it is not.
  auto chunkAt = [&](size_t at, const char* type) -> std::optional<uint32_t> {
    if (size - at < 12) return std::nullopt;
    const uint32_t length = BigEndian32(data + at);
    if (length > 0x7FFFFFFFu || length > size - at - 12 || std::memcmp(data + at + 4, type, 4) != 0)
      return std::nullopt;
    if (libdeflate_crc32(0, data + at + 4, size_t{length} + 4) != BigEndian32(data + at + 8 + length))
      return std::nullopt;
    return length;
  };
  size_t at = sizeof PngSignature;
  if (size < at || chunkAt(at, "IHDR") != 13) return false;
  const uint8_t* ihdr = data + at + 8;
  const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
  // Depth 8, colour type 6 (RGBA), compression, filter method and interlace all 0.
  if (!WithinLimits(width, height) || ihdr[8] != 8 || ihdr[9] != 6 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
    return false;
  at += 12 + 13;
  std::vector<std::span<const uint8_t>> idat;
  size_t streamSize = 0;
  while (auto length = chunkAt(at, "IDAT")) {
    idat.emplace_back(data + at + 8, *length);
    streamSize += *length;
    at += 12 + size_t{*length};
  }
  // IEND ends the file.
  if (idat.empty() || chunkAt(at, "IEND") != 0 || at + 12 != size) return false;

  // The stream is read where it lies when one chunk holds it (as the publisher writes it), and
  // joined otherwise.
  std::vector<uint8_t> joined;
  std::span<const uint8_t> stream = idat.front();
  if (idat.size() > 1) {
    joined.reserve(streamSize);
    for (std::span<const uint8_t> piece : idat) joined.insert(joined.end(), piece.begin(), piece.end());
    stream = joined;
  }
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return false;
  const size_t rowBytes = size_t{width} * 4, stride = 1 + rowBytes;
  std::vector<uint8_t> pixels = ZeroedPixels(stride * height);
  // Exactly every row (fewer or more bytes fail), a matching Adler-32, nothing after the stream.
  size_t read = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), pixels.data(), pixels.size(), &read,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      read != stream.size())
    return false;
  // Row y's filtered bytes start at y * stride + 1 and its pixels at y * rowBytes: in front of them.
  uint8_t* rows = pixels.data();
  for (size_t y = 0; y < height; ++y) {
    uint8_t* target = rows + y * rowBytes;
    if (!UnfilterRgbaRow(rows[y * stride], rows + y * stride + 1, y ? target - rowBytes : nullptr, target, rowBytes))
      return false;
  }
  pixels.resize(rowBytes * height);
  out = {static_cast<int>(width), static_cast<int>(height), std::move(pixels)};
  return true;
}

// PNG of any colour type and depth as 8-bit RGBA (16-bit samples keep their high byte; tRNS
// becomes alpha; no gamma is applied).
bool DecodePng(std::span<const uint8_t> bytes, Decoded& out) {
  if (DecodeSimpleRgbaPng(bytes, out)) return true;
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
#endif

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
  alpha_.clear();
  format_ = TextureFormat::RGBA32;
  width_ = decoded.width;
  height_ = decoded.height;
  ResizeMips();
  Apply();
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
