// The zstd frames of a release's deltas: a compressed copy and a patch decode to their file as
// their bytes arrive, in pieces of any size; anything else is refused with its reason.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "launcher/fetch/DeltaCodec.h"

namespace {

using Orvane::DeltaCodec::Compress;
using Orvane::DeltaCodec::MakePatch;
using Orvane::DeltaDecoder;

std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Lines of words, as code and content compress: about `size` bytes.
std::string Lines(size_t size, uint32_t seed) {
  static const char* words[] = {"reel", "symbol", "spin", "wheel", "prize", "scale", "offset", "curve", "label", "tween"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "row " + std::to_string(text.size() % 9973) + ":";
    for (int i = 0; i < 6; ++i) text += std::string(" ") + words[random() % 10];
    text += "\n";
  }
  text.resize(size);
  return text;
}

// `base` with a few small changes, as a rebuild after a small edit gives.
std::string Edited(std::string base) {
  base.replace(base.size() / 3, 5, "EDITED");
  base.insert(base.size() / 2, "an inserted line\n");
  base[base.size() - 10] ^= 0x20;
  return base;
}

// Decodes `frame` fed `piece` bytes at a time: the reason it is refused ("" when it is not) and
// the bytes decoded.
std::pair<std::string, std::string> Decode(std::string_view frame, uint64_t resultSize, std::string base = "",
                                           size_t piece = 4096, int windowLogMax = DeltaDecoder::DefaultWindowLogMax) {
  DeltaDecoder decoder(resultSize, base, windowLogMax);
  std::string out;
  auto sink = [&](std::span<const uint8_t> bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  for (size_t at = 0; at < frame.size(); at += piece) {
    if (std::string why = decoder.Feed(frame.substr(at, piece), sink); !why.empty()) return {why, out};
  }
  EXPECT_EQ(decoder.decoded(), out.size());
  return {decoder.Finish(), out};
}

TEST(DeltaCodecTest, CopiesAndPatchesDecodeToTheirFileInPiecesOfAnySize) {
  const std::string base = Lines(200 << 10, 1), result = Edited(base);
  const std::string copy = Text(Compress(Bytes(result)));
  const std::string patch = Text(MakePatch(Bytes(base), Bytes(result)));
  EXPECT_LT(copy.size(), result.size() / 2);
  EXPECT_LT(patch.size(), copy.size() / 10) << "a few small edits make a small patch";
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(Decode(copy, result.size(), "", piece), std::make_pair(std::string(), result));
    EXPECT_EQ(Decode(patch, result.size(), base, piece), std::make_pair(std::string(), result));
  }
}

TEST(DeltaCodecTest, FramesThatAreNotTheFileAreRefused) {
  const std::string base = Lines(64 << 10, 2), result = Edited(base);
  const std::string patch = Text(MakePatch(Bytes(base), Bytes(result)));
  std::string damaged = patch;
  damaged[damaged.size() / 2] ^= 0x40;
  std::string otherBase = base;
  otherBase[100] ^= 1;
  struct Case {
    const char* name;
    std::string frame;
    uint64_t size;
    std::string base;
    int windowLogMax;
    const char* reason;  // part of it
  };
  const Case cases[] = {
      {"a damaged patch", damaged, result.size(), base, 27, "damaged"},
      {"a patch from another base", patch, result.size(), otherBase, 27, "damaged (its checksum does not match)"},
      {"no base for a patch", patch, result.size(), "", 27, "damaged"},
      {"a frame cut short", patch.substr(0, patch.size() - 8), result.size(), base, 27, "ends early"},
      {"bytes after the frame", patch + "x", result.size(), base, 27, "more bytes after the end of its frame"},
      {"two frames", patch + patch, result.size(), base, 27, "more bytes after the end of its frame"},
      // Refused by what its header states, before a byte is decoded.
      {"more than the row's size", patch, result.size() - 1, base, 27, "bytes, not the row's"},
      {"fewer than the row's size", patch, result.size() + 1, base, 27, "bytes, not the row's"},
      // The patch is small: whole in the first piece, which zstd alone would decode past its cap.
      {"a window past the cap", patch, result.size(), base, 12, "beyond the decoder's memory cap"},
      {"not zstd at all", std::string(5000, 'x'), result.size(), base, 27, "not a zstd frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [why, out] = Decode(c.frame, c.size, c.base, 1000, c.windowLogMax);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(DeltaCodecTest, RestartDecodesTheFrameAgainFromItsFirstByte) {
  const std::string base = Lines(32 << 10, 3), result = Edited(base);
  const std::string patch = Text(MakePatch(Bytes(base), Bytes(result)));
  DeltaDecoder decoder(result.size(), base);
  std::string out;
  auto sink = [&](std::span<const uint8_t> bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  ASSERT_EQ(decoder.Feed(std::string_view(patch).substr(0, patch.size() / 2), sink), "");
  decoder.Restart();
  out.clear();
  ASSERT_EQ(decoder.Feed(patch, sink), "");
  EXPECT_EQ(decoder.Finish(), "");
  EXPECT_EQ(out, result) << "the prefix is given again: the second pass decodes as the first";
  // A sink that cannot keep the bytes ends the frame.
  DeltaDecoder refusing(result.size(), base);
  EXPECT_EQ(refusing.Feed(patch, [](std::span<const uint8_t>) { return false; }), "the decoded bytes could not be kept");
}

TEST(DeltaCodecTest, PatchWindowCoversTheLargerFile) {
  EXPECT_EQ(Orvane::DeltaCodec::PatchWindowLog(0, 0), 10);
  EXPECT_EQ(Orvane::DeltaCodec::PatchWindowLog(577'000, 580'000), 20);
  EXPECT_EQ(Orvane::DeltaCodec::PatchWindowLog(64 << 20, 1), 27) << "a 64 MiB file fits the default cap";
  EXPECT_EQ(Orvane::DeltaCodec::PatchWindowLog(1, (128 << 20) - 1), 27);
  EXPECT_GT(Orvane::DeltaCodec::PatchWindowLog(1, 128 << 20), DeltaDecoder::DefaultWindowLogMax);
}

}  // namespace
