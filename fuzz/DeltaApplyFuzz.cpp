// Applying a delta as its bytes arrive (DeltaDecoder): whatever the frame, the decoder hands out
// no more than the row's size, takes a frame only when it gave exactly that, and decides the
// same however the bytes are cut into pieces and whether it decodes through a sink or straight
// into the caller's room; a patch made from the input's base to its frame's bytes, and a
// compressed copy of them, decode back to those bytes.
//
// Input: one byte of settings (low 4 bits: the piece size, 1 << n bytes; high 4 bits: the memory
// cap, a window of 2^(10 + n) bytes), then the base, the frame and the row's size in decimal
// digits, separated by "\n--\n" (no size: the frame's own length).

#include <charconv>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "launcher/fetch/DeltaCodec.h"

namespace {

struct Outcome {
  std::string refused;  // "" when the frame is taken
  std::string bytes;    // what the decoder handed out
};

Outcome Apply(std::string_view frame, uint64_t size, std::string_view base, size_t piece, int windowLogMax) {
  Orvane::DeltaDecoder decoder(size, base, windowLogMax);
  Outcome out;
  auto sink = [&](std::span<const uint8_t> bytes) {
    out.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  for (size_t at = 0; at < frame.size() && out.refused.empty(); at += piece)
    out.refused = decoder.Feed(frame.substr(at, piece), sink);
  if (out.refused.empty()) out.refused = decoder.Finish();
  Fuzz::Check(out.bytes.size() <= size, "the decoder handed out more than the row's size");
  Fuzz::Check(decoder.decoded() == out.bytes.size(), "the decoder's count is not what it handed out");
  Fuzz::Check(!out.refused.empty() || out.bytes.size() == size, "a frame taken that did not give the row's size");
  return out;
}

// The same, decoding into a room of the row's size and a byte more.
Outcome ApplyInto(std::string_view frame, uint64_t size, std::string_view base, size_t piece, int windowLogMax) {
  Orvane::DeltaDecoder decoder(size, base, windowLogMax);
  std::vector<uint8_t> room(size + 1);
  Outcome out;
  for (size_t at = 0; at < frame.size() && out.refused.empty(); at += piece)
    out.refused = decoder.FeedInto(frame.substr(at, piece), room);
  if (out.refused.empty()) out.refused = decoder.Finish();
  Fuzz::Check(decoder.decoded() <= size, "the decoder decoded more than the row's size into its room");
  out.bytes.assign(reinterpret_cast<const char*>(room.data()), decoder.decoded());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::QuietLogs();
  if (size < 1) return 0;
  const size_t piece = size_t{1} << (data[0] & 0x0F);
  const int windowLogMax = 10 + (data[0] >> 4);
  auto pieces = Fuzz::Split(Fuzz::Text(data + 1, size - 1), "\n--\n", 3);
  pieces.resize(3);
  const std::string_view base = pieces[0], frame = pieces[1], sizeText = pieces[2];
  uint64_t rowSize = frame.size();
  if (!sizeText.empty()) {
    auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), rowSize);
    if (error != std::errc() || rowSize > (1u << 20)) return 0;
  }
  const Outcome whole = Apply(frame, rowSize, base, frame.size() + 1, windowLogMax);
  const Outcome cut = Apply(frame, rowSize, base, piece, windowLogMax);
  Fuzz::Check(whole.refused.empty() == cut.refused.empty(), "the frame is taken whole but not in pieces, or the other way");
  Fuzz::Check(!whole.refused.empty() || whole.bytes == cut.bytes, "the frame gives other bytes in pieces");
  const Outcome into = ApplyInto(frame, rowSize, base, piece, windowLogMax);
  Fuzz::Check(into.refused.empty() == cut.refused.empty(), "the frame is taken into a room but not through a sink");
  Fuzz::Check(!into.refused.empty() || into.bytes == cut.bytes, "the frame gives other bytes into a room");

  // What is made decodes back, the window of the cap allowing.
  const std::span<const uint8_t> target(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
  const std::span<const uint8_t> from(reinterpret_cast<const uint8_t*>(base.data()), base.size());
  const std::vector<uint8_t> patch = Orvane::DeltaCodec::MakePatch(from, target, 1);
  const Outcome back = Apply(Fuzz::Text(patch.data(), patch.size()), frame.size(), base, piece, 27);
  Fuzz::Check(back.refused.empty() && back.bytes == frame, "a patch made does not apply");
  const std::vector<uint8_t> copy = Orvane::DeltaCodec::Compress(target, 1);
  const Outcome unpacked = Apply(Fuzz::Text(copy.data(), copy.size()), frame.size(), "", piece, 27);
  Fuzz::Check(unpacked.refused.empty() && unpacked.bytes == frame, "a compressed copy made does not decode");
  return 0;
}
