#pragma once
// The hot-update runtime's store of supplementary metadata images: one image per ahead-of-time
// compiled assembly ("mscorlib.dll", "System.dll", "System.Core.dll"), handed over by the
// launcher before it loads the module. The runtime checks each image's form and reports an error
// code; it keeps the payloads of the images it accepts, by assembly name, for the module to read.
//
// Image format, version 1 (integers little-endian):
//
//   offset  size  field
//   0       4     magic "OVMD"
//   4       2     format version (1)
//   6       2     flags (0; no flag is defined, an image with any bit set is refused)
//   8       1     ABI tag length t (1..255)
//   9       t     ABI tag, the platform ABI the image stands for ("x86_64-linux-gnu"), ASCII
//   9+t     1     assembly name length n (1..255)
//   10+t    n     assembly name ("mscorlib.dll"): printable ASCII without blank (0x21..0x7E), no '/' or '\'
//   10+t+n  4     payload length p
//   14+t+n  p     payload
//   14+t+n+p 4    CRC-32 (IEEE 802.3, as zlib's crc32) of every byte before it
//
// The image is exactly that long; a length that runs past the end or leaves bytes over is a
// length error. Checks run in the order of the codes below (form, then checksum, then content), so
// an image reports its first fault.
// Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// How an image relates to assemblies already loaded. SuperSet accepts a second image of an
// assembly and replaces the first; Consistent refuses it.
enum class HomologousImageMode { Consistent, SuperSet };

// The codes LoadMetadataForAOTAssembly returns.
enum class MetadataError : int {
  Ok = 0,
  TooShort = 1,            // empty, or shorter than magic + version + flags
  BadMagic = 2,            // does not start with "OVMD"
  UnsupportedVersion = 3,  // format version other than 1
  UnsupportedFlags = 4,    // a flag bit set
  BadLength = 5,           // a length runs past the end, or bytes follow the checksum
  ChecksumMismatch = 6,    // CRC-32 does not match
  BadAbiTag = 7,           // empty ABI tag
  BadAssemblyName = 8,     // empty name, or a byte outside 0x21..0x7E, or '/' or '\'
  AbiMismatch = 9,         // ABI tag other than MetadataAbiTag()
  AlreadyLoaded = 10,      // Consistent mode and the assembly already has an image
};

class ORVANE_API MetadataRuntime {
 public:
  // The process's runtime, made on first use.
  static MetadataRuntime& Instance();

  // Checks `image` and, when it passes, stores its payload under its assembly name.
  // Returns 0 or a MetadataError code; a refused image changes nothing.
  int Load(std::span<const uint8_t> image, HomologousImageMode mode);
  // Accepted assembly names, in the order of their first acceptance.
  const std::vector<std::string>& Loaded() const { return names_; }
  // The payload stored for an assembly, or nullptr.
  const std::vector<uint8_t>* Find(std::string_view assemblyName) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<uint8_t>> payloads_;  // parallel to names_
};

// The process runtime's Load and Loaded.
ORVANE_API int LoadMetadataForAOTAssembly(std::span<const uint8_t> image, HomologousImageMode mode);
ORVANE_API std::vector<std::string> LoadedMetadata();

// The ABI tag this build accepts ("x86_64-linux-gnu", "aarch64-linux-android", ...).
ORVANE_API std::string_view MetadataAbiTag();

// Makes an image for the publisher. Throws std::invalid_argument for a name or ABI tag the
// format refuses (empty, longer than 255 bytes, invalid bytes) or a payload of 4 GiB or more.
ORVANE_API std::vector<uint8_t> WriteMetadataImage(std::string_view assemblyName, std::string_view abiTag,
                                        std::span<const uint8_t> payload);

// The image checksum: CRC-32 (IEEE 802.3, reflected, initial and final 0xFFFFFFFF).
ORVANE_API uint32_t MetadataChecksum(std::span<const uint8_t> bytes);

}  // namespace Engine
