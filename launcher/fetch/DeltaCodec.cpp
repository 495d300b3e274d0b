#include "launcher/fetch/DeltaCodec.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace Orvane {
namespace {

// How far level 19's match finder reaches, as a power of 2 (its chain log less one for the
// binary-tree strategies): a patch whose window is larger gets long-distance matching, as
// `zstd --patch-from` gives it.
constexpr int Level19CycleLog = 23;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

// zstd's bounds of a window log, compressing and decoding.
int ClampWindowLog(int log) {
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}
int ClampWindowLogMax(int log) {
  const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}

void Check(size_t code, const char* what) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(code));
}

CCtx NewContext(int level) {
  CCtx cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "level");
  // The frame carries its content's size (the decoder's output is held to the row's) and a
  // checksum (a damaged frame is told by zstd itself, before the row's MD5 is).
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1), "content size");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), "checksum");
  return cctx;
}

std::vector<uint8_t> Run(ZSTD_CCtx* cctx, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
  const size_t size = ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size());
  Check(size, "compress");
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

// The frame header's fields the decoder is held to (the zstd frame format, RFC 8878 3.1.1.1).
struct FrameHeader {
  uint64_t window = 0;                  // Window_Size: what a streaming decoder holds
  std::optional<uint64_t> contentSize;  // Frame_Content_Size, when the frame states it
  bool dictionary = false;              // it names a dictionary (ours use a raw prefix)
};

// The header at the start of `bytes`: none while more bytes are needed (*length then the least
// that may do); "" in *error, or why the bytes are no zstd frame.
std::optional<FrameHeader> ReadFrameHeader(std::string_view bytes, size_t* length, std::string* error) {
  constexpr unsigned char Magic[4] = {0x28, 0xB5, 0x2F, 0xFD};
  *length = 5;
  for (size_t i = 0; i < std::min<size_t>(bytes.size(), 4); ++i)
    if (static_cast<unsigned char>(bytes[i]) != Magic[i]) {
      *error = "not a zstd frame";
      return std::nullopt;
    }
  if (bytes.size() < *length) return std::nullopt;
  const auto descriptor = static_cast<unsigned char>(bytes[4]);
  const bool singleSegment = descriptor & 0x20;
  if (descriptor & 0x08) {
    *error = "damaged (a reserved bit of its frame header is set)";
    return std::nullopt;
  }
  static constexpr size_t DictionaryIdBytes[4] = {0, 1, 2, 4};
  static constexpr size_t ContentSizeBytes[4] = {0, 2, 4, 8};
  const size_t idBytes = DictionaryIdBytes[descriptor & 3];
  const size_t sizeBytes = (descriptor >> 6) == 0 ? (singleSegment ? 1 : 0) : ContentSizeBytes[descriptor >> 6];
  *length = 5 + (singleSegment ? 0 : 1) + idBytes + sizeBytes;
  if (bytes.size() < *length) return std::nullopt;
  FrameHeader header;
  size_t at = 5;
  if (!singleSegment) {
    const auto windowDescriptor = static_cast<unsigned char>(bytes[at++]);
    const uint64_t base = uint64_t{1} << (10 + (windowDescriptor >> 3));
    header.window = base + (base / 8) * (windowDescriptor & 7);
  }
  header.dictionary = idBytes > 0;
  at += idBytes;
  if (sizeBytes > 0) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeBytes; ++i) value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    header.contentSize = sizeBytes == 2 ? value + 256 : value;
    if (singleSegment) header.window = *header.contentSize;
  }
  return header;
}

}  // namespace

int DeltaCodec::PatchWindowLog(uint64_t baseSize, uint64_t resultSize) {
  return ClampWindowLog(static_cast<int>(std::bit_width(std::max(baseSize, resultSize))));
}

std::vector<uint8_t> DeltaCodec::Compress(std::span<const uint8_t> bytes, int level) {
  CCtx cctx = NewContext(level);
  return Run(cctx.get(), bytes);
}

std::vector<uint8_t> DeltaCodec::MakePatch(std::span<const uint8_t> base, std::span<const uint8_t> result, int level) {
  CCtx cctx = NewContext(level);
  // The window holds the whole base, so that every part of the result can be found in it.
  const int windowLog = PatchWindowLog(base.size(), result.size());
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog), "window");
  if (windowLog > Level19CycleLog)
    Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "long-distance matching");
  Check(ZSTD_CCtx_refPrefix(cctx.get(), base.data(), base.size()), "base");
  return Run(cctx.get(), result);
}

DeltaDecoder::DeltaDecoder(uint64_t resultSize, std::span<const uint8_t> base, int windowLogMax)
    : context_(ZSTD_createDCtx()),
      base_(base),
      resultSize_(resultSize),
      windowLogMax_(ClampWindowLogMax(windowLogMax)) {
  if (!context_) throw std::bad_alloc();
  chunk_.resize(ZSTD_DStreamOutSize());
  Restart();
}

DeltaDecoder::~DeltaDecoder() { ZSTD_freeDCtx(context_); }

void DeltaDecoder::Restart() {
  decoded_ = 0;
  ended_ = false;
  headerChecked_ = false;
  header_.clear();
  refused_.clear();
  // A prefix serves one frame: it is given again with the parameters.
  size_t code = ZSTD_DCtx_reset(context_, ZSTD_reset_session_and_parameters);
  if (!ZSTD_isError(code)) code = ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, windowLogMax_);
  if (!ZSTD_isError(code) && !base_.empty()) code = ZSTD_DCtx_refPrefix(context_, base_.data(), base_.size());
  if (ZSTD_isError(code)) refused_ = std::string("the decoder cannot start (zstd: ") + ZSTD_getErrorName(code) + ")";
}

std::string DeltaDecoder::Feed(std::string_view piece, const Sink& sink) {
  // Each stretch goes out of the chunk, which the next one overwrites.
  return Decode(piece, chunk_.data(), chunk_.size(), true,
                [&](const uint8_t* data, size_t size) { return sink(std::span<const uint8_t>(data, size)); });
}

std::string DeltaDecoder::FeedInto(std::string_view piece, std::span<uint8_t> out) {
  if (!refused_.empty()) return refused_;
  if (out.size() <= resultSize_) return refused_ = "the buffer cannot hold the result";
  return Decode(piece, out.data(), out.size(), false, [](const uint8_t*, size_t) { return true; });
}

std::string DeltaDecoder::Decode(std::string_view piece, uint8_t* target, size_t targetSize, bool reuse,
                                 const std::function<bool(const uint8_t*, size_t)>& decoded) {
  if (!refused_.empty()) return refused_;
  // The frame's header first: a frame is held to the cap and the row's size by what it states,
  // however its bytes arrive (zstd itself skips its cap for a frame it has whole at once).
  std::string held;
  if (!headerChecked_) {
    header_.append(piece);
    size_t length = 0;
    std::string why;
    std::optional<FrameHeader> header = ReadFrameHeader(header_, &length, &why);
    if (!why.empty()) return refused_ = why;
    if (!header) return "";
    if (header->dictionary) return refused_ = "damaged (its frame names a dictionary)";
    if (header->contentSize && *header->contentSize != resultSize_)
      return refused_ = "it states " + std::to_string(*header->contentSize) + " bytes, not the row's " +
                        std::to_string(resultSize_);
    if (header->window > (uint64_t{1} << windowLogMax_))
      return refused_ = "it asks for a window beyond the decoder's memory cap of " +
                        std::to_string((uint64_t{1} << windowLogMax_) >> 20) + " MiB";
    headerChecked_ = true;
    held = std::move(header_);
    header_.clear();
    piece = held;
  }
  ZSTD_inBuffer in{piece.data(), piece.size(), 0};
  while (in.pos < in.size) {
    if (ended_) return refused_ = "more bytes after the end of its frame";
    const size_t from = reuse ? 0 : static_cast<size_t>(decoded_);
    ZSTD_outBuffer out{target, targetSize, from};
    const size_t code = ZSTD_decompressStream(context_, &out, &in);
    if (ZSTD_isError(code)) {
      switch (ZSTD_getErrorCode(code)) {
        case ZSTD_error_frameParameter_windowTooLarge:
          return refused_ = "it asks for a window beyond the decoder's memory cap of " +
                            std::to_string((uint64_t{1} << windowLogMax_) >> 20) + " MiB";
        case ZSTD_error_checksum_wrong:
          return refused_ = "damaged (its checksum does not match)";
        default:
          return refused_ = std::string("damaged (zstd: ") + ZSTD_getErrorName(code) + ")";
      }
    }
    if (out.pos > from) {
      const size_t made = out.pos - from;
      if (made > resultSize_ - decoded_) return refused_ = "it decodes to more bytes than the row's size";
      if (!decoded(target + from, made)) return refused_ = "the decoded bytes could not be kept";
      decoded_ += made;
    }
    if (code == 0) ended_ = true;
  }
  return "";
}

std::string DeltaDecoder::Finish() const {
  if (!refused_.empty()) return refused_;
  if (!ended_) return "its frame ends early (" + std::to_string(decoded_) + " bytes decoded)";
  if (decoded_ != resultSize_)
    return "it decodes to " + std::to_string(decoded_) + " bytes, not the row's " + std::to_string(resultSize_);
  return "";
}

size_t DeltaDecoder::memory() const { return ZSTD_sizeof_DCtx(context_) + base_.size() + chunk_.capacity(); }

}  // namespace Orvane
