/*
 * Builds, checks and stores metadata images. WriteMetadataImage lays the bytes out and Load takes
 * them apart in the same order, so a change to the layout must be made in both it and ReadFields.
 * Load first checks the fixed start, then the lengths, the checksum and the content, and touches
 * the store only when all of them pass. Accepted images live in two parallel vectors, names and
 * payloads, in the one instance that the free functions share.
 */
#include "engine/code/MetadataRuntime.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace Engine {
namespace {

constexpr std::array<uint8_t, 4> Magic{'O', 'V', 'M', 'D'};
constexpr uint16_t FormatVersion = 1;
constexpr size_t FixedStart = 8;  // magic, version, flags

int Code(MetadataError error) { return static_cast<int>(error); }

// Does no bounds check: the caller must know that at + 1 is inside the span. Building the value by
// shifts gives the same result whatever the byte order of the machine.
uint16_t ReadU16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
  // Each byte is widened to uint32_t before the shift; as a plain int, a high byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void WriteU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void WriteU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool ValidAssemblyName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // As unsigned values, bytes from 0x80 up compare as 128 to 255 and are refused by the upper
    // limit, whether or not char is signed on the platform.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E || c == '/' || c == '\\') return false;
  }
  return true;
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The parts of an image whose lengths agree with its size.
struct Fields {
  // The views and spans point into the image that was read and are valid only as long as its bytes
  // are, so Load copies what it keeps.
  std::string_view abiTag;
  std::string_view assemblyName;
  std::span<const uint8_t> payload;
  std::span<const uint8_t> covered;  // every byte before the checksum
  uint32_t checksum = 0;
};

// Reads the variable part after magic, version and flags; false when a length disagrees with
// the image's size.
bool ReadFields(std::span<const uint8_t> image, Fields& fields) {
  size_t at = FixedStart;
  auto take = [&](size_t count, std::span<const uint8_t>& out) {
    // Comparing count with what is left, rather than at + count with the size, cannot overflow for
    // a huge length. It relies on at never passing image.size(), which holds at the start because
    // Load has already refused images shorter than FixedStart.
    if (image.size() - at < count) return false;
    out = image.subspan(at, count);
    at += count;
    return true;
  };
  std::span<const uint8_t> part;
  // The first take reads the length byte and the second takes that many bytes. part[0] is passed
  // by value, so part can be reused for the output.
  if (!take(1, part) || !take(part[0], part)) return false;
  fields.abiTag = AsText(part);
  if (!take(1, part) || !take(part[0], part)) return false;
  fields.assemblyName = AsText(part);
  if (!take(4, part)) return false;
  if (!take(ReadU32(part, 0), fields.payload)) return false;
  // Taken before the checksum is consumed, so it ends with the last payload byte.
  fields.covered = image.first(at);
  if (!take(4, part)) return false;
  fields.checksum = ReadU32(part, 0);
  return at == image.size();
}

// Each entry is the result of eight single-bit steps on its index, so the checksum can handle a
// whole byte with one lookup. For index 128, seven shifts leave 1 and the eighth step gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

}  // namespace

uint32_t MetadataChecksum(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // The low byte of crc, mixed with the input byte, picks the entry, and the other three bytes
  // move down. Empty input skips the loop and yields 0.
  for (uint8_t byte : bytes) crc = CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string_view MetadataAbiTag() {
#if defined(__x86_64__)
#define ORVANE_ABI_CPU "x86_64"
#elif defined(__aarch64__)
#define ORVANE_ABI_CPU "aarch64"
#elif defined(__arm__)
#define ORVANE_ABI_CPU "arm"
#elif defined(__i386__)
#define ORVANE_ABI_CPU "i686"
#elif defined(__wasm32__)
#define ORVANE_ABI_CPU "wasm32"
#else
#define ORVANE_ABI_CPU "unknown"
#endif
#if defined(__ANDROID__)
// Android has to be tested before Linux, because Android compilers define __linux__ as well.
#define ORVANE_ABI_SYSTEM "linux-android"
#elif defined(__linux__)
#define ORVANE_ABI_SYSTEM "linux-gnu"
#elif defined(__APPLE__)
#define ORVANE_ABI_SYSTEM "apple-darwin"
#elif defined(__EMSCRIPTEN__)
#define ORVANE_ABI_SYSTEM "emscripten"
#elif defined(_WIN32)
#define ORVANE_ABI_SYSTEM "windows"
#else
#define ORVANE_ABI_SYSTEM "unknown"
#endif
  // The adjacent literals join into one at compile time, such as "x86_64-linux-gnu", so the
  // returned view never dangles.
  return ORVANE_ABI_CPU "-" ORVANE_ABI_SYSTEM;
#undef ORVANE_ABI_CPU
#undef ORVANE_ABI_SYSTEM
}

MetadataRuntime& MetadataRuntime::Instance() {
  static MetadataRuntime runtime;
  return runtime;
}

int MetadataRuntime::Load(std::span<const uint8_t> image, HomologousImageMode mode) {
  // This has to come first: the magic, version and flags below are read from the first 8 bytes
  // without further bounds checks.
  if (image.size() < FixedStart) return Code(MetadataError::TooShort);
  if (!std::equal(Magic.begin(), Magic.end(), image.begin())) return Code(MetadataError::BadMagic);
  if (ReadU16(image, 4) != FormatVersion) return Code(MetadataError::UnsupportedVersion);
  if (ReadU16(image, 6) != 0) return Code(MetadataError::UnsupportedFlags);
  Fields fields;
  if (!ReadFields(image, fields)) return Code(MetadataError::BadLength);
  // The checksum can be tested only now, since the lengths decide which bytes it covers.
  if (MetadataChecksum(fields.covered) != fields.checksum)
    return Code(MetadataError::ChecksumMismatch);
  if (fields.abiTag.empty()) return Code(MetadataError::BadAbiTag);
  if (!ValidAssemblyName(fields.assemblyName)) return Code(MetadataError::BadAssemblyName);
  // Compared last, so an image with both a foreign tag and a bad name reports BadAssemblyName.
  if (fields.abiTag != MetadataAbiTag()) return Code(MetadataError::AbiMismatch);

  std::vector<uint8_t> payload(fields.payload.begin(), fields.payload.end());
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] != fields.assemblyName) continue;
    if (mode == HomologousImageMode::Consistent) return Code(MetadataError::AlreadyLoaded);
    // The payload is replaced in place, so the assembly keeps its position in names_ and the two
    // vectors stay parallel.
    payloads_[i] = std::move(payload);
    return Code(MetadataError::Ok);
  }
  names_.emplace_back(fields.assemblyName);
  payloads_.push_back(std::move(payload));
  return Code(MetadataError::Ok);
}

// The pointer leads into payloads_ and may dangle after a Load that adds another assembly, as the
// vector can then move its elements. Replacing a payload keeps the pointer valid but changes what
// it shows.
const std::vector<uint8_t>* MetadataRuntime::Find(std::string_view assemblyName) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == assemblyName) return &payloads_[i];
  return nullptr;
}

int LoadMetadataForAOTAssembly(std::span<const uint8_t> image, HomologousImageMode mode) {
  return MetadataRuntime::Instance().Load(image, mode);
}

// Returns a copy of the names, unlike Loaded, so later loads do not change it.
std::vector<std::string> LoadedMetadata() { return MetadataRuntime::Instance().Loaded(); }

std::vector<uint8_t> WriteMetadataImage(std::string_view assemblyName, std::string_view abiTag,
                                        std::span<const uint8_t> payload) {
  // The length is stored in a single byte, hence the limit of 255, which ValidAssemblyName does
  // not check itself.
  if (!ValidAssemblyName(assemblyName) || assemblyName.size() > 255)
    throw std::invalid_argument("MetadataRuntime: invalid assembly name \"" +
                                std::string(assemblyName) + "\"");
  if (abiTag.empty() || abiTag.size() > 255)
    throw std::invalid_argument("MetadataRuntime: ABI tag must be 1 to 255 bytes");
  if (payload.size() > std::numeric_limits<uint32_t>::max())
    throw std::invalid_argument("MetadataRuntime: payload of 4 GiB or more");

  std::vector<uint8_t> image(Magic.begin(), Magic.end());
  // The 2 stands for the two length bytes and the 8 for payload length plus checksum. A 16-byte
  // tag, a 12-byte name and a 100-byte payload make 8 + 2 + 16 + 12 + 8 + 100 = 146 bytes.
  image.reserve(FixedStart + 2 + abiTag.size() + assemblyName.size() + 8 + payload.size());
  WriteU16(image, FormatVersion);
  WriteU16(image, 0);
  image.push_back(static_cast<uint8_t>(abiTag.size()));
  image.insert(image.end(), abiTag.begin(), abiTag.end());
  image.push_back(static_cast<uint8_t>(assemblyName.size()));
  image.insert(image.end(), assemblyName.begin(), assemblyName.end());
  WriteU32(image, static_cast<uint32_t>(payload.size()));
  image.insert(image.end(), payload.begin(), payload.end());
  // The checksum is computed before WriteU32 appends anything, so it covers every byte but its own
  // four.
  WriteU32(image, MetadataChecksum(image));
  return image;
}

}  // namespace Engine
