/*
 * Converts between raw bytes and strict base64, and makes, signs with and checks Ed25519 keys
 * through OpenSSL's EVP calls. Keys and signatures enter as text through DecodeSized, which
 * applies Base64Decode and an exact length check before OpenSSL sees the bytes, and results leave
 * through Base64Encode. Signing and public key derivation share PrivateKey, which throws on a bad
 * key, while VerifyEd25519 answers false for bad input. No state is kept between calls; OpenSSL
 * objects live in owning pointers for the length of one call.
 */
#include "engine/data/Signature.h"

#include <limits>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace Engine {
namespace {

// Both halves of a key pair have this raw size, so one constant serves the decoding checks and the
// output buffers.
constexpr size_t KeySize = 32;
constexpr size_t SignatureSize = 64;

// Ownership through unique_ptr frees the OpenSSL objects on early returns and throws as well.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// A fixed set rather than std::isspace, which depends on the locale and is undefined for negative
// char values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Decodes a key or signature that must have exactly `size` bytes.
std::optional<std::vector<uint8_t>> DecodeSized(std::string_view text, size_t size) {
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(text);
  // The length is tested after decoding: 32 bytes come from 44 characters and 64 bytes from 88.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// The OpenSSL key of a base64 private key; throws std::invalid_argument for a bad one.
PkeyPtr PrivateKey(std::string_view privateKeyBase64) {
  std::optional<std::vector<uint8_t>> raw = DecodeSized(privateKeyBase64, KeySize);
  if (!raw) throw std::invalid_argument("Signature: private key is not base64 of 32 bytes");
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
  if (!key) throw std::invalid_argument("Signature: private key rejected");
  return key;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  // EVP_EncodeBlock takes and returns int, and its output is a third longer than its input. With a
  // 32-bit int the limit is 1610612733 bytes, which encode to 2147483644 characters and still fit.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) / 4 * 3) {
    throw std::length_error("Signature: too many bytes for base64");
  }
  // Groups of three are rounded up: 32 bytes give 34 / 3 = 11 groups, so 44 characters plus the
  // NUL, which the resize below drops.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');  // EVP_EncodeBlock ends with a NUL
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                               static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  text = Trim(text);
  if (text.size() % 4 != 0 || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  // The two-character test comes first because "==" also ends with "=". Text that ends in padding
  // has at least four characters here, so bytes holds at least three and the subtraction below
  // cannot wrap.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::vector<uint8_t> bytes(text.size() / 4 * 3);
  int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as zero bytes.
  if (length < 0 || static_cast<size_t>(length) != bytes.size()) return std::nullopt;
  // "QQ==" decodes to three bytes and keeps one, 0x41. "QR==" yields the same byte, but that
  // encodes back to "QQ==", so the comparison below refuses it.
  bytes.resize(bytes.size() - padding);
  // It also takes "=" inside the text and stray bits after the last byte; only the one text that
  // encodes these bytes is accepted.
  if (Base64Encode(bytes) != text) return std::nullopt;
  return bytes;
}

Ed25519KeyPair GenerateEd25519KeyPair() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("Signature: cannot generate an Ed25519 key");
  uint8_t publicKey[KeySize];
  uint8_t privateKey[KeySize];
  // The sizes go in as buffer capacity and come back as the length written, hence the check
  // against KeySize afterwards.
  size_t publicSize = sizeof publicKey;
  size_t privateSize = sizeof privateKey;
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicSize) != 1 ||
      EVP_PKEY_get_raw_private_key(key.get(), privateKey, &privateSize) != 1 || publicSize != KeySize ||
      privateSize != KeySize) {
    throw std::runtime_error("Signature: cannot read the generated Ed25519 key");
  }
  return {Base64Encode(publicKey), Base64Encode(privateKey)};
}

// The public half is computed from the private key by OpenSSL, so the caller needs no stored copy
// of it.
std::string Ed25519PublicKey(std::string_view privateKeyBase64) {
  PkeyPtr key = PrivateKey(privateKeyBase64);
  uint8_t publicKey[KeySize];
  size_t publicSize = sizeof publicKey;
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicSize) != 1 || publicSize != KeySize)
    throw std::runtime_error("Signature: cannot read the public half of the Ed25519 key");
  return Base64Encode(publicKey);
}

// Ed25519 is deterministic: the same key and message give the same signature.
std::string SignEd25519(std::string_view privateKeyBase64, std::span<const uint8_t> message) {
  PkeyPtr key = PrivateKey(privateKeyBase64);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  uint8_t signature[SignatureSize];
  size_t signatureSize = sizeof signature;
  // Ed25519 hashes internally, so the digest argument is null and signing is one shot.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &signatureSize, message.data(), message.size()) != 1 ||
      signatureSize != SignatureSize) {
    throw std::runtime_error("Signature: signing failed");
  }
  return Base64Encode(signature);
}

bool VerifyEd25519(std::string_view publicKeyBase64, std::span<const uint8_t> message,
                   std::string_view signatureBase64) {
  std::optional<std::vector<uint8_t>> rawKey = DecodeSized(publicKeyBase64, KeySize);
  std::optional<std::vector<uint8_t>> signature = DecodeSized(signatureBase64, SignatureSize);
  // Both decodes are checked before either is dereferenced; a wrong length ends here too.
  if (!rawKey || !signature) return false;
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(), rawKey->size()));
  if (!key) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because a mismatch gives 0 and other errors may give a negative value, which
  // would count as true in a plain test.
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size()) == 1;
}

}  // namespace Engine
