// keygen: a fresh Ed25519 key pair of one role (release, root, timestamp), or the public key file
// of a private key.

#include <cstdio>
#include <system_error>

#include "engine/data/Signature.h"
#include "engine/platform/AtomicFile.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {

void RunKeygen(const KeygenOptions& options) {
  if (options.printPub) {
    // The public half again, for a lost .pub: read from the private key, of whichever role.
    auto [role, key] = ReadAnyKey("--print-pub", *options.printPub, KeyKind::Private);
    std::fputs(KeyFileText(role, KeyKind::Public, Engine::Ed25519PublicKey(key)).c_str(), stdout);
    return;
  }
  KeyRole role = KeyRole::Release;
  if (options.role == "root") role = KeyRole::Root;
  else if (options.role == "timestamp") role = KeyRole::Timestamp;
  else if (options.role != "release")
    throw PublishError("--role \"" + options.role + "\": give release, root or timestamp");
  if (options.out.empty()) throw PublishError("keygen: --out DIR is needed (or --print-pub KEY)");
  MakeFolder("--out", options.out);
  const std::filesystem::path privateKey = options.out / KeyFileName(role, KeyKind::Private);
  const std::filesystem::path publicKey = options.out / KeyFileName(role, KeyKind::Public);
  if (!options.force) {
    for (const auto& path : {privateKey, publicKey}) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec))
        throw PublishError("keygen: " + path.string() + " exists; use --force to replace the key pair");
    }
  }
  Engine::Ed25519KeyPair keys = Engine::GenerateEd25519KeyPair();
  // The private key first: a pair is only complete once its public half is written.
  // Each file says its kind above the key: the keys look alike, and readers take only theirs.
  WritePrivateFileAtomic(privateKey, KeyFileText(role, KeyKind::Private, keys.privateKeyBase64));
  Engine::WriteFileAtomic(publicKey.string(), KeyFileText(role, KeyKind::Public, keys.publicKeyBase64), true);
  const char* where = role == KeyRole::Release ? "goes into config.bytes or a key list"
                      : role == KeyRole::Root  ? "goes into config.bytes as rootKey; keep the private key offline"
                                               : "goes into the key list; the private key signs timestamps";
  std::printf("keygen: wrote %s (private, keep it secret) and %s (public: %s)\n", privateKey.c_str(),
              publicKey.c_str(), where);
}

}  // namespace Orvane::Publish
