#include "engine/ui/ImageCodec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#if !defined(__EMSCRIPTEN__)
#include <libdeflate.h>
#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <cstring>
#endif

#include "engine/data/ImageHeader.h"
#include "engine/ui/StbImage.h"

namespace Engine {
namespace {

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool WithinLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= ImageCodec::MaxSide && height <= ImageCodec::MaxSide &&
         width * height <= ImageCodec::MaxPixels;
}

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

bool DecodePng(std::span<const uint8_t> bytes, DecodedImage& out) {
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

bool DecodeJpeg(std::span<const uint8_t>, DecodedImage&) { return false; }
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
bool DecodeSimpleRgbaPng(std::span<const uint8_t> bytes, DecodedImage& out) {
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
bool DecodePng(std::span<const uint8_t> bytes, DecodedImage& out) {
  if (DecodeSimpleRgbaPng(bytes, out)) return true;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return false;
  // Ancillary chunks (text, profiles) are bounded too: a few of them cannot take much memory.
  constexpr size_t ChunkLimit = size_t{16} << 20, ChunkCacheLimit = size_t{64} << 20;
  if (spng_set_image_limits(ctx.get(), ImageCodec::MaxSide, ImageCodec::MaxSide) != 0 ||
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
bool DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage& out) {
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

std::optional<DecodedImage> ImageCodec::Decode(std::span<const uint8_t> bytes) {
  std::optional<ImageHeader> header = ReadImageHeader(bytes);
  if (!header || !WithinLimits(header->width, header->height)) return std::nullopt;
  DecodedImage decoded;
  if (!(header->kind == ImageKind::Png ? DecodePng(bytes, decoded) : DecodeJpeg(bytes, decoded))) return std::nullopt;
  // Pixels are counted by the header (a bundle's budget of them): a picture whose decoder reads
  // another size is not taken.
  if (decoded.width != header->width || decoded.height != header->height) return std::nullopt;
  return decoded;
}

std::vector<uint8_t> ImageCodec::EncodePng(int width, int height, std::span<const uint8_t> rgba, PngRowFilter filter) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return out;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                        bytes + size);
  };
  constexpr int Up = 2;  // the PNG row filter stb is told to use for every row
  const int chosen = filter == PngRowFilter::Up ? std::exchange(stbi_write_force_png_filter, Up) : stbi_write_force_png_filter;
  if (!stbi_write_png_to_func(append, &out, width, height, 4, rgba.data(), width * 4)) out.clear();
  stbi_write_force_png_filter = chosen;
  return out;
}

}  // namespace Engine
