// keygen: a fresh Ed25519 release key pair.

#include <cstdio>
#include <system_error>

#include "engine/data/Signature.h"
#include "engine/platform/AtomicFile.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {

void RunKeygen(const KeygenOptions& options) {
  MakeFolder("--out", options.out);
  const std::filesystem::path privateKey = options.out / "release.key";
  const std::filesystem::path publicKey = options.out / "release.pub";
  if (!options.force) {
    for (const auto& path : {privateKey, publicKey}) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec))
        throw PublishError("keygen: " + path.string() + " exists; use --force to replace the key pair");
    }
  }
  Engine::Ed25519KeyPair keys = Engine::GenerateEd25519KeyPair();
  // The private key first: a pair is only complete once its public half is written.
  // Each file says its kind above the key: the two keys look alike, and readers take only theirs.
  WritePrivateFileAtomic(privateKey, std::string(KindLine(KeyKind::Private)) + "\n" + keys.privateKeyBase64 + "\n");
  Engine::WriteFileAtomic(publicKey.string(),
                          std::string(KindLine(KeyKind::Public)) + "\n" + keys.publicKeyBase64 + "\n", true);
  std::printf("keygen: wrote %s (private, keep it secret) and %s (public: goes into config.bytes)\n",
              privateKey.c_str(), publicKey.c_str());
}

}  // namespace Orvane::Publish
