#include "engine/data/Signature.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace Engine {
namespace {

constexpr size_t KeySize = 32;
constexpr size_t SignatureSize = 64;

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// The 6-bit value of a base64 character, or -1.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Decodes a key or signature that must have exactly `size` bytes.
std::optional<std::vector<uint8_t>> DecodeSized(std::string_view text, size_t size) {
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += Alphabet[(v >> 18) & 63];
    text += Alphabet[(v >> 12) & 63];
    text += Alphabet[(v >> 6) & 63];
    text += Alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    text += Alphabet[(v >> 18) & 63];
    text += Alphabet[(v >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    text += Alphabet[(v >> 18) & 63];
    text += Alphabet[(v >> 12) & 63];
    text += Alphabet[(v >> 6) & 63];
    text += '=';
  }
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  text = Trim(text);
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    ++padding;
    if (text[text.size() - 2] == '=') ++padding;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t digits = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int sextet = k < digits ? SextetOf(text[i + k]) : 0;
      if (sextet < 0) return std::nullopt;  // also catches "=" before the last group
      v = (v << 6) | static_cast<uint32_t>(sextet);
    }
    bytes.push_back(static_cast<uint8_t>(v >> 16));
    if (digits >= 3) bytes.push_back(static_cast<uint8_t>(v >> 8));
    if (digits == 4) bytes.push_back(static_cast<uint8_t>(v));
    // The bits after the last whole byte must be zero, so each byte string has one text.
    if (digits == 2 && (v & 0xffff) != 0) return std::nullopt;
    if (digits == 3 && (v & 0xff) != 0) return std::nullopt;
  }
  return bytes;
}

Ed25519KeyPair GenerateEd25519KeyPair() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("Signature: cannot generate an Ed25519 key");
  uint8_t publicKey[KeySize];
  uint8_t privateKey[KeySize];
  size_t publicSize = sizeof publicKey;
  size_t privateSize = sizeof privateKey;
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicSize) != 1 ||
      EVP_PKEY_get_raw_private_key(key.get(), privateKey, &privateSize) != 1 || publicSize != KeySize ||
      privateSize != KeySize) {
    throw std::runtime_error("Signature: cannot read the generated Ed25519 key");
  }
  return {Base64Encode(publicKey), Base64Encode(privateKey)};
}

std::string SignEd25519(std::string_view privateKeyBase64, std::span<const uint8_t> message) {
  std::optional<std::vector<uint8_t>> raw = DecodeSized(privateKeyBase64, KeySize);
  if (!raw) throw std::invalid_argument("Signature: private key is not base64 of 32 bytes");
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
  if (!key) throw std::invalid_argument("Signature: private key rejected");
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
  if (!rawKey || !signature) return false;
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(), rawKey->size()));
  if (!key) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size()) == 1;
}

}  // namespace Engine
