// The metadata image check against a reference reading of the image format: the same code for
// every image, the payload kept for an accepted one, and nothing changed by a refused one.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/code/MetadataRuntime.h"

namespace {

using Engine::MetadataError;

uint32_t Le(std::span<const uint8_t> b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The first fault of the image, in the documented order; `name` and `payload` when it has none
// of form and checksum.
MetadataError Reference(std::span<const uint8_t> b, std::string& name, std::vector<uint8_t>& payload) {
  if (b.size() < 8) return MetadataError::TooShort;
  if (b[0] != 'O' || b[1] != 'V' || b[2] != 'M' || b[3] != 'D') return MetadataError::BadMagic;
  if (Le(b, 4, 2) != 1) return MetadataError::UnsupportedVersion;
  if (Le(b, 6, 2) != 0) return MetadataError::UnsupportedFlags;
  size_t at = 8;
  if (b.size() < at + 1) return MetadataError::BadLength;
  size_t t = b[at++];
  if (b.size() < at + t) return MetadataError::BadLength;
  std::string abi(b.begin() + at, b.begin() + at + t);
  at += t;
  if (b.size() < at + 1) return MetadataError::BadLength;
  size_t n = b[at++];
  if (b.size() < at + n) return MetadataError::BadLength;
  name.assign(b.begin() + at, b.begin() + at + n);
  at += n;
  if (b.size() < at + 4) return MetadataError::BadLength;
  uint64_t p = Le(b, at, 4);
  at += 4;
  if (b.size() - at < p || b.size() - at - p != 4) return MetadataError::BadLength;
  payload.assign(b.begin() + at, b.begin() + at + p);
  at += p;
  if (Le(b, at, 4) != Engine::MetadataChecksum(b.first(at))) return MetadataError::ChecksumMismatch;
  if (t == 0) return MetadataError::BadAbiTag;
  if (n == 0) return MetadataError::BadAssemblyName;
  for (unsigned char c : name)
    if (c < 0x21 || c > 0x7E || c == '/' || c == '\\') return MetadataError::BadAssemblyName;
  if (abi != Engine::MetadataAbiTag()) return MetadataError::AbiMismatch;
  return MetadataError::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the mode and whether the image gets a valid checksum and this build's
  // ABI tag, so that the fuzzer reaches the content checks as well as the form checks.
  const uint8_t control = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  if (control & 2 && image.size() >= 4) {
    uint32_t crc = Engine::MetadataChecksum(std::span(image).first(image.size() - 4));
    for (int i = 0; i < 4; ++i) image[image.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  }
  const auto mode = control & 1 ? Engine::HomologousImageMode::SuperSet : Engine::HomologousImageMode::Consistent;

  std::string name;
  std::vector<uint8_t> payload;
  const MetadataError expected = Reference(image, name, payload);

  Engine::MetadataRuntime runtime;
  // A runtime that already holds this assembly when the control byte says so.
  if (control & 4 && expected == MetadataError::Ok) {
    std::vector<uint8_t> other{1, 2, 3};
    Fuzz::Check(runtime.Load(Engine::WriteMetadataImage(name, Engine::MetadataAbiTag(), other), mode) == 0,
                "a written image is refused");
  }
  const size_t before = runtime.Loaded().size();
  const int code = runtime.Load(image, mode);
  int want = static_cast<int>(expected);
  if (expected == MetadataError::Ok && before && mode == Engine::HomologousImageMode::Consistent)
    want = static_cast<int>(MetadataError::AlreadyLoaded);
  if (code != want) std::fprintf(stderr, "code %d, reference %d\n", code, want);
  Fuzz::Check(code == want, "the code differs from the reference");
  if (code == 0) {
    const std::vector<uint8_t>* kept = runtime.Find(name);
    Fuzz::Check(kept && *kept == payload, "an accepted image's payload is not kept");
    Fuzz::Check(runtime.Loaded().size() == 1, "an assembly listed twice");
    // What the publisher writes from the same parts is the same image.
    Fuzz::Check(Engine::WriteMetadataImage(name, Engine::MetadataAbiTag(), payload) == image,
                "the writer makes another image from the same parts");
  } else {
    Fuzz::Check(runtime.Loaded().size() == before, "a refused image changed the runtime");
  }
  return 0;
}
