/*
 * Exercises Base64 coding and Ed25519 signing, with keys and signatures passed as Base64 text and
 * messages as raw bytes. Published vectors fix the exact output; generated key pairs then take a
 * message through signing and verifying, followed by altered messages, signatures and keys. Bad
 * input is treated in two ways: signing and deriving a public key throw std::invalid_argument on a
 * bad private key, while verifying returns false for malformed text just as for a wrong signature.
 */
#include "engine/data/Signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Engine;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// An empty string gives no bytes, as the first vector's message needs, and an odd last digit would
// be dropped.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
    auto decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, Bytes(plain));
  }
  // Covers every byte value, the null included. 256 bytes are 85 groups of three and one left
  // over, so the text ends in two padding signs.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, DecodeIsStrictButIgnoresSurroundingWhiteSpace) {
  EXPECT_EQ(Base64Decode(" \r\n\tZm9vYg==\n"), Bytes("foob"));
  EXPECT_EQ(Base64Decode("  "), std::vector<uint8_t>{});
  // Refusing leftover bits gives each byte string a single spelling: g is 100000 and h is 100001,
  // so Zg== and Zh== would both decode to f. The characters - and _ belong to the URL form of
  // Base64, which is not accepted.
  const char* bad[] = {
      "Zg",        "Zg=",      "Zm9vY",    "Zh==",  // missing padding, non-zero bits after the last byte
      "Zm9=",      "Zm9v YmFy", "Zm9v\nYmFy", "Zm9*",
      "Zg==Zg==",  "====",     "Z===",     "Zm=v",
      "Zm9vYmFy=", "-_-_",     "Zg==\x01", "\xc3\xa9==",
  };
  for (const char* text : bad) EXPECT_FALSE(Base64Decode(text)) << text;
}

// RFC 8032 section 7.1, test 1 (empty message) and test 2 (one byte).
TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    std::string secret = Base64Encode(FromHex(c.secret));
    std::string publicKey = Base64Encode(FromHex(c.publicKey));
    std::vector<uint8_t> message = FromHex(c.message);
    // Ed25519 takes no random input when signing, so the same key and message give the published
    // signature exactly.
    std::string signature = SignEd25519(secret, message);
    EXPECT_EQ(signature, Base64Encode(FromHex(c.signature)));
    EXPECT_TRUE(VerifyEd25519(publicKey, message, signature));
    EXPECT_EQ(Ed25519PublicKey(secret), publicKey);
  }
}

TEST(Ed25519, PublicKeyOfAPrivateKeyIsItsPairsAndABadKeyThrows) {
  Ed25519KeyPair keys = GenerateEd25519KeyPair();
  EXPECT_EQ(Ed25519PublicKey(keys.privateKeyBase64), keys.publicKeyBase64);
  EXPECT_EQ(Ed25519PublicKey(" " + keys.privateKeyBase64 + "\n"), keys.publicKeyBase64);
  // The last two are valid Base64 and fail on length alone, since a private key is 32 bytes.
  for (std::string key : {std::string(""), std::string("%%%%"), Base64Encode(std::vector<uint8_t>(31)),
                          Base64Encode(std::vector<uint8_t>(64))}) {
    EXPECT_THROW(Ed25519PublicKey(key), std::invalid_argument) << key;
  }
}

TEST(Ed25519, SignVerifyRoundTripAndRejections) {
  Ed25519KeyPair keys = GenerateEd25519KeyPair();
  EXPECT_EQ(Base64Decode(keys.publicKeyBase64)->size(), 32u);
  EXPECT_EQ(Base64Decode(keys.privateKeyBase64)->size(), 32u);
  std::vector<uint8_t> manifest = Bytes("hotupdatedll,HotUpdate.dll.bytes,0123456789abcdef0123456789abcdef,1024\n");
  std::string signature = SignEd25519(keys.privateKeyBase64, manifest);
  EXPECT_EQ(Base64Decode(signature)->size(), 64u);
  EXPECT_TRUE(VerifyEd25519(keys.publicKeyBase64, manifest, signature));
  EXPECT_TRUE(VerifyEd25519(" " + keys.publicKeyBase64 + "\n", manifest, signature + "\n"));

  std::vector<uint8_t> tampered = manifest;
  // Turns the l at index 10 into m, a single bit, and leaves the length as it was.
  tampered[10] ^= 1;
  EXPECT_FALSE(VerifyEd25519(keys.publicKeyBase64, tampered, signature));
  std::vector<uint8_t> longer = manifest;
  longer.push_back('\n');
  EXPECT_FALSE(VerifyEd25519(keys.publicKeyBase64, longer, signature));

  std::vector<uint8_t> badSig = *Base64Decode(signature);
  // With one bit flipped and the bytes encoded again, this is still valid Base64 of 64 bytes, so
  // neither decoding nor length can be the reason for refusing it.
  badSig[0] ^= 0x80;
  EXPECT_FALSE(VerifyEd25519(keys.publicKeyBase64, manifest, Base64Encode(badSig)));

  Ed25519KeyPair other = GenerateEd25519KeyPair();
  EXPECT_NE(other.publicKeyBase64, keys.publicKeyBase64);
  EXPECT_FALSE(VerifyEd25519(other.publicKeyBase64, manifest, signature));
  // The private key in place of the public one is a wrong key, not a crash.
  EXPECT_FALSE(VerifyEd25519(keys.privateKeyBase64, manifest, signature));

  // Each entry is tried as the key and as the signature. 31 and 33 bytes lie on either side of a
  // key's 32, and substr(1) leaves 87 of 88 characters, not a multiple of four.
  const std::string garbage[] = {"", "not base64!", "AAAA", Base64Encode(std::vector<uint8_t>(31)),
                                 Base64Encode(std::vector<uint8_t>(33)), signature.substr(1)};
  for (const std::string& g : garbage) {
    EXPECT_FALSE(VerifyEd25519(g, manifest, signature)) << g;
    EXPECT_FALSE(VerifyEd25519(keys.publicKeyBase64, manifest, g)) << g;
  }
  // Has the length of a real signature, so a length check alone would let it through.
  EXPECT_FALSE(VerifyEd25519(keys.publicKeyBase64, manifest, Base64Encode(std::vector<uint8_t>(64))));
}

// These are the keys that Ed25519PublicKey refuses too; throwing keeps a caller from going on
// without a signature.
TEST(Ed25519, SignRejectsBadPrivateKey) {
  std::vector<uint8_t> message = Bytes("x");
  for (std::string key : {std::string(""), std::string("%%%%"), Base64Encode(std::vector<uint8_t>(31)),
                          Base64Encode(std::vector<uint8_t>(64))}) {
    EXPECT_THROW(SignEd25519(key, message), std::invalid_argument) << key;
  }
}

}  // namespace
