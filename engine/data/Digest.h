#pragma once
// Message digests (OpenSSL EVP): MD5 for manifest rows and downloads, SHA-256 for everything
// new. Results are lower-case hex text: 32 digits for MD5, 64 for SHA-256.
//
//   std::string md5 = Engine::Digest::Md5FileHex(path);   // throws std::runtime_error
//
// The file forms stream the file in 64 KiB blocks and never hold it whole. They throw
// std::runtime_error("Digest: cannot open <path>: <reason>") when the file cannot be opened,
// and "Digest: cannot read <path>: <reason>" when reading fails part way (a folder, an I/O error).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine::Digest {

ORVANE_API std::string Md5Hex(std::span<const uint8_t> bytes);
ORVANE_API std::string Md5Hex(std::string_view bytes);
ORVANE_API std::string Md5FileHex(const std::string& path);

// An MD5 digest taken piece by piece, for bytes that arrive over time (a download as it is
// received). Move-only. Throws std::runtime_error when OpenSSL fails.
class ORVANE_API Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(Md5Stream&&) noexcept;
  Md5Stream& operator=(Md5Stream&&) noexcept;

  void Update(std::string_view bytes);
  // The digest of everything given so far; the stream starts again empty afterwards.
  std::string Hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

ORVANE_API std::string Sha256Hex(std::span<const uint8_t> bytes);
ORVANE_API std::string Sha256Hex(std::string_view bytes);
ORVANE_API std::string Sha256FileHex(const std::string& path);

}  // namespace Engine::Digest
