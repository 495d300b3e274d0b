// The signature check of a fetched manifest (versions.csv against versions.csv.sig), and the
// base64 that carries keys and signatures.
//
// Input: key text, signature text and manifest bytes, separated by "\n--\n". The check under
// test is ManifestSignatureHolds below: it stands for the launcher's check, so pointing the
// target at another form of the signed manifest means changing that one function.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/data/Signature.h"

namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The launcher's check (UpdateCheck): the release key from config.bytes, the manifest's exact
// bytes, the signature file's text.
bool ManifestSignatureHolds(std::string_view releaseKey, std::string_view manifest, std::string_view signature) {
  return !releaseKey.empty() && Engine::VerifyEd25519(releaseKey, Bytes(manifest), signature);
}

// A fixed release key pair for the checks that need a good signature (any pair does).
constexpr std::string_view PrivateKey = "Dcxv3KYoiiEMfjSXUN7CzK+XHJ+Sp8WR0WmOpqPCu0g=";
constexpr std::string_view PublicKey = "FCI6mn6uVzYgmDzDMKFZf6ofqwHKaQ+cPgki4GsUltE=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pieces = Fuzz::Split(Fuzz::Text(data, size), "\n--\n", 3);
  pieces.resize(3);
  const std::string_view key = pieces[0], signature = pieces[1], manifest = pieces[2];

  // Whatever the texts, the check answers; a key or signature that is not base64 of the right
  // length never holds.
  const bool holds = ManifestSignatureHolds(key, manifest, signature);
  auto rawKey = Engine::Base64Decode(key);
  auto rawSignature = Engine::Base64Decode(signature);
  if (holds) {
    Fuzz::Check(rawKey && rawKey->size() == 32 && rawSignature && rawSignature->size() == 64,
                "a signature holds with a key or signature of the wrong form");
  }
  // Base64: decoding what was encoded gives the bytes back; what decodes re-encodes to the
  // text without its surrounding white space.
  auto back = Engine::Base64Decode(Engine::Base64Encode(Bytes(manifest)));
  Fuzz::Check(back && std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == manifest,
              "base64 does not decode back");
  if (rawSignature) {
    std::string again = Engine::Base64Encode(*rawSignature);
    Fuzz::Check(signature.find(again) != std::string_view::npos, "decoded base64 does not encode back");
  }

  // A good signature of these bytes holds, and stops holding when a byte changes.
  const std::string good = Engine::SignEd25519(PrivateKey, Bytes(manifest));
  Fuzz::Check(ManifestSignatureHolds(PublicKey, manifest, good), "a good signature does not hold");
  if (!manifest.empty()) {
    std::string changed(manifest);
    changed[changed.size() / 2] ^= 1;
    Fuzz::Check(!ManifestSignatureHolds(PublicKey, changed, good), "a signature holds for changed bytes");
  }
  return 0;
}
