#pragma once
// Ed25519 signatures (OpenSSL EVP) and the base64 text that carries keys and signatures.
// Release manifests are signed with the release key; the launcher verifies them with the
// public key named in its configuration.
//
//   Ed25519KeyPair keys = GenerateEd25519KeyPair();
//   std::string sig = SignEd25519(keys.privateKeyBase64, bytes);
//   bool good = VerifyEd25519(keys.publicKeyBase64, bytes, sig);
//
// Keys are the raw 32-byte forms of RFC 8032, signatures the raw 64 bytes, all in standard
// base64 (RFC 4648 alphabet, "=" padding).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// Standard base64 with "=" padding, no line breaks.
ORVANE_API std::string Base64Encode(std::span<const uint8_t> bytes);

// Strict decode: white space before and after is ignored; anything else outside the alphabet,
// missing or misplaced padding, or non-zero bits after the last byte gives std::nullopt.
ORVANE_API std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

struct ORVANE_API Ed25519KeyPair {
  std::string publicKeyBase64;   // 32 raw bytes, base64; goes into the configuration
  std::string privateKeyBase64;  // 32 raw bytes (the seed), base64; stays with the publisher
};

// A fresh key pair from the system's random source. Throws std::runtime_error if OpenSSL fails.
ORVANE_API Ed25519KeyPair GenerateEd25519KeyPair();

// The public key (base64) of a private key: what a holder of the private key checks its own
// earlier signatures with. Throws std::invalid_argument when the key is not base64 of 32 bytes,
// std::runtime_error if OpenSSL fails.
ORVANE_API std::string Ed25519PublicKey(std::string_view privateKeyBase64);

// The base64 signature of message. Throws std::invalid_argument when the key is not base64 of
// 32 bytes, std::runtime_error if OpenSSL fails.
ORVANE_API std::string SignEd25519(std::string_view privateKeyBase64, std::span<const uint8_t> message);

// True only for a valid signature of message by that key; false on any bad key, signature or
// base64. Never throws.
ORVANE_API bool VerifyEd25519(std::string_view publicKeyBase64, std::span<const uint8_t> message,
                   std::string_view signatureBase64);

}  // namespace Engine
