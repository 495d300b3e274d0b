// The release statement of a fetched manifest (versions.csv.sig), of either format: read with the
// release key, read unchecked, signed again and read back.
//
// Input: the statement file's text and the manifest's bytes (also taken as a patch index's),
// separated by "\n--\n".

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "launcher/config/ReleaseStatement.h"

namespace {

// A fixed release key pair (any pair does): the seeds are signed with it.
constexpr std::string_view PrivateKey = "Dcxv3KYoiiEMfjSXUN7CzK+XHJ+Sp8WR0WmOpqPCu0g=";
constexpr std::string_view PublicKey = "FCI6mn6uVzYgmDzDMKFZf6ofqwHKaQ+cPgki4GsUltE=";

bool Same(const Orvane::ReleaseStatement& a, const Orvane::ReleaseStatement& b) {
  return a.format == b.format && a.channel == b.channel && a.patchIndexSha256 == b.patchIndexSha256 &&
         Engine::ToJson(a) == Engine::ToJson(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::QuietLogs();
  auto pieces = Fuzz::Split(Fuzz::Text(data, size), "\n--\n", 2);
  pieces.resize(2);
  const std::string_view text = pieces[0], manifest = pieces[1];
  using Orvane::ReleaseStatement;

  std::string error;
  std::optional<ReleaseStatement> checked = ReleaseStatement::Read(text, PublicKey, &error);
  std::optional<ReleaseStatement> unchecked = ReleaseStatement::ReadUnchecked(text);
  // What holds with the key is what the text states.
  if (checked) {
    Fuzz::Check(unchecked && Same(*checked, *unchecked), "a checked statement reads otherwise unchecked");
    Fuzz::Check(!ReleaseStatement::IsBareSignature(text), "a statement taken for a bare signature");
  } else {
    Fuzz::Check(!error.empty(), "a refused statement without a reason");
  }
  // A statement read names its channel exactly when it is of a format that has one, a patch
  // index only in such a format, and a rollout exactly in its own.
  if (unchecked) {
    Fuzz::Check(unchecked->channel.has_value() == (unchecked->format != ReleaseStatement::FormatWithoutChannel),
                "a statement's channel does not follow its format");
    Fuzz::Check(!unchecked->patchIndexSha256 || unchecked->format != ReleaseStatement::FormatWithoutChannel,
                "a patch index named by a statement of the format without one");
    Fuzz::Check(!unchecked->CoversPatchIndex(manifest) ||
                    *unchecked->patchIndexSha256 == Engine::Digest::Sha256Hex(manifest),
                "CoversPatchIndex is not the index's digest");
    Fuzz::Check(unchecked->rollout.has_value() == (unchecked->format == ReleaseStatement::FormatWithRollout),
                "a statement's rollout does not follow its format");
  }
  // Covers is the manifest's SHA-256, nothing else.
  if (unchecked) {
    Fuzz::Check(unchecked->Covers(manifest) == (unchecked->manifestSha256 == Engine::Digest::Sha256Hex(manifest)),
                "Covers is not the manifest's digest");
    // Signed again with the key, it reads back as it was; a changed byte of it does not hold.
    const std::string resigned = unchecked->Signed(PrivateKey);
    std::optional<ReleaseStatement> back = ReleaseStatement::Read(resigned, PublicKey);
    Fuzz::Check(back && Same(*back, *unchecked), "a statement signed again does not read back");
    std::string changed = resigned;
    const size_t at = changed.find('\n') / 2;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    std::optional<ReleaseStatement> forged = ReleaseStatement::Read(changed, PublicKey);
    Fuzz::Check(!forged, "a changed statement still holds");
  }
  return 0;
}
