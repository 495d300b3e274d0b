#include "engine/data/Digest.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>

#include "engine/platform/File.h"

namespace Engine::Digest {
namespace {

// 64 KiB reads: few enough system calls that the digest is the limit, small enough that each
// block is still in the core's cache when the digest reads it. Measured on a cached 1 GiB file,
// 32-96 KiB ran at md5sum's speed or better while 1 MiB blocks were about 15% slower (they
// leave the cache between the copy and the digest). Smaller files get a buffer of their size.
constexpr size_t FileBufferSize = 64 << 10;

struct CtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

// Fetched once and kept for the life of the process: an explicit fetch spares each digest the
// provider lookup, and never freeing it keeps it clear of OpenSSL's own clean-up at exit.
EVP_MD* Algorithm(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md) throw std::runtime_error(std::string("Digest: ") + name + " unavailable");
  return md;
}

const EVP_MD* Md5() {
  static const EVP_MD* const md = Algorithm("MD5");
  return md;
}

const EVP_MD* Sha256() {
  static const EVP_MD* const md = Algorithm("SHA256");
  return md;
}

std::string Hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    text[2 * i] = Digits[bytes[i] >> 4];
    text[2 * i + 1] = Digits[bytes[i] & 0x0f];
  }
  return text;
}

CtxPtr NewContext(const EVP_MD* md) {
  CtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
    throw std::runtime_error("Digest: cannot start digest");
  }
  return ctx;
}

std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &size) != 1) throw std::runtime_error("Digest: cannot finish digest");
  return Hex(digest, size);
}

std::string BytesHex(const EVP_MD* md, const void* data, size_t size) {
  CtxPtr ctx = NewContext(md);
  if (EVP_DigestUpdate(ctx.get(), data, size) != 1) throw std::runtime_error("Digest: cannot update digest");
  return Finish(ctx.get());
}

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string FileHex(const EVP_MD* md, const std::string& path) {
  CtxPtr ctx = NewContext(md);
  std::optional<FileError> failed = ReadFileChunks(path, FileBufferSize, [&](const char* bytes, size_t size) {
    if (EVP_DigestUpdate(ctx.get(), bytes, size) != 1) throw std::runtime_error("Digest: cannot update digest");
  });
  if (failed && failed->step == FileError::Step::Open) {
    throw std::runtime_error("Digest: cannot open " + path + ": " + Reason(failed->error));
  }
  if (failed) throw std::runtime_error("Digest: cannot read " + path + ": " + Reason(failed->error));
  return Finish(ctx.get());
}

}  // namespace

std::string Md5Hex(std::span<const uint8_t> bytes) { return BytesHex(Md5(), bytes.data(), bytes.size()); }
std::string Md5Hex(std::string_view bytes) { return BytesHex(Md5(), bytes.data(), bytes.size()); }
std::string Md5FileHex(const std::string& path) { return FileHex(Md5(), path); }

struct Md5Stream::Context {
  CtxPtr ctx = NewContext(Md5());
};

Md5Stream::Md5Stream() : ctx_(std::make_unique<Context>()) {}
Md5Stream::~Md5Stream() = default;
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;

void Md5Stream::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_->ctx.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("Digest: cannot update digest");
}

std::string Md5Stream::Hex() {
  std::string hex = Finish(ctx_->ctx.get());
  ctx_ = std::make_unique<Context>();
  return hex;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) { return BytesHex(Sha256(), bytes.data(), bytes.size()); }
std::string Sha256Hex(std::string_view bytes) { return BytesHex(Sha256(), bytes.data(), bytes.size()); }
std::string Sha256FileHex(const std::string& path) { return FileHex(Sha256(), path); }

}  // namespace Engine::Digest
