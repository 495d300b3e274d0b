#pragma once
// DeltaCodec: the zstd frames of a release's deltas (ReleaseFormat: CompressedFile, PatchFile).
//
//   compressed copy  one zstd frame of the file, its size and a checksum in the frame
//   patch            one zstd frame of the file with the earlier file (the base) as its prefix,
//                    as `zstd --patch-from` makes it: a window that holds the larger of the two
//                    files, long-distance matching where level 19's match finder reaches less
//                    far than that window
//
// orvane-publish makes them with Compress and MakePatch; the launcher decodes them with
// DeltaDecoder as their bytes arrive, capping the decoder's memory:
//
//   DeltaDecoder decoder(row.size, baseBytes, DeltaDecoder::DefaultWindowLogMax);
//   while (piece arrives) if (std::string why = decoder.Feed(piece, sink); !why.empty()) ... refused
//   if (std::string why = decoder.Finish(); !why.empty()) ... refused
//
// What it decodes goes to `sink` in pieces, or straight into a buffer of the caller's that holds
// the whole result (FeedInto: no copy, and a frame that is whole in one piece is decoded in one
// pass, without a window buffer of zstd's). Beside the base (the caller's, which must outlive the
// frame) the decoder holds a small context and, when a frame comes in pieces, zstd's window
// buffer: at most 2^windowLogMax bytes, and no more than the result. A frame whose header asks for a larger window or states another
// size than the result's, that decodes to more or fewer bytes, is damaged (its checksum
// included), or is followed by more bytes, is refused with the reason. The header is read by
// the zstd frame format (RFC 8878), so the cap holds however the bytes arrive. Not thread-safe;
// one frame per decoder.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

struct ZSTD_DCtx_s;

namespace Orvane {

namespace DeltaCodec {

// The compression level of compressed copies and patches (zstd's -19).
inline constexpr int Level = 19;

// The window a patch from a base of `baseSize` bytes to a file of `resultSize` bytes asks for, as
// a power of 2: one past the larger size's highest bit (zstd's 2^10 at least).
ORVANE_API int PatchWindowLog(uint64_t baseSize, uint64_t resultSize);

// The compressed copy of `bytes`. Throws std::runtime_error naming zstd's error.
ORVANE_API std::vector<uint8_t> Compress(std::span<const uint8_t> bytes, int level = Level);
// The patch that makes `result` from `base`. Throws std::runtime_error naming zstd's error.
ORVANE_API std::vector<uint8_t> MakePatch(std::span<const uint8_t> base, std::span<const uint8_t> result,
                                         int level = Level);

}  // namespace DeltaCodec

class ORVANE_API DeltaDecoder {
 public:
  // The memory cap of decoding by default, as a power of 2: a window of 128 MiB (zstd's own
  // default limit), which a patch of a file smaller than that fits in.
  static constexpr int DefaultWindowLogMax = 27;

  // Decoded bytes, in order, as they come; false stops the decoding (the sink's own failure).
  using Sink = std::function<bool(std::span<const uint8_t> piece)>;

  // A decoder for a frame that gives `resultSize` bytes; `base` is the file a patch starts from
  // (empty for a compressed copy), read until the frame ends. Throws std::bad_alloc.
  DeltaDecoder(uint64_t resultSize, std::span<const uint8_t> base, int windowLogMax = DefaultWindowLogMax);
  DeltaDecoder(uint64_t resultSize, std::string_view base, int windowLogMax = DefaultWindowLogMax)
      : DeltaDecoder(resultSize, std::span(reinterpret_cast<const uint8_t*>(base.data()), base.size()), windowLogMax) {}
  ~DeltaDecoder();
  DeltaDecoder(const DeltaDecoder&) = delete;
  DeltaDecoder& operator=(const DeltaDecoder&) = delete;

  // Decodes the frame's next bytes: "" while it holds, otherwise why it is refused (every later
  // call then gives the same reason). A sink that returns false refuses the frame with "the
  // decoded bytes could not be kept" (the caller knows its own reason better).
  std::string Feed(std::string_view piece, const Sink& sink);
  // The same, decoding into `out` from its byte decoded() on: `out` holds the whole result and a
  // byte more (so that a frame that gives more is told), and stays in place for the frame.
  std::string FeedInto(std::string_view piece, std::span<uint8_t> out);
  // After the last byte: "" when the frame ended and gave exactly the result's size.
  std::string Finish() const;
  // Forgets what was decoded, for the frame to come again from its first byte.
  void Restart();

  uint64_t decoded() const { return decoded_; }  // bytes given to the sink so far
  // Bytes the decoder holds now: its context (zstd's window buffer included) and the base.
  size_t memory() const;

 private:
  // Decodes `piece` into `out` (from out.pos on); each decoded stretch is handed to `decoded`.
  std::string Decode(std::string_view piece, uint8_t* out, size_t size, bool reuse,
                     const std::function<bool(const uint8_t*, size_t)>& decoded);

  ZSTD_DCtx_s* context_ = nullptr;
  std::span<const uint8_t> base_;
  std::vector<uint8_t> chunk_;  // what zstd decodes into, handed to the sink
  uint64_t resultSize_ = 0;
  int windowLogMax_ = DefaultWindowLogMax;
  uint64_t decoded_ = 0;
  bool ended_ = false;  // the frame's last byte was decoded
  bool headerChecked_ = false;
  std::string header_;  // the frame's first bytes, until its header is whole
  std::string refused_;
};

}  // namespace Orvane
