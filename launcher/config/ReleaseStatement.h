#pragma once
// ReleaseStatement: what versions.csv.sig says of a release, signed with the release key.
//
//   line 1  {"format":1,"platform":"Android","version":"1.0.1","manifestSha256":"<64 hex>",
//            "released":1766505347,"expires":1769097347}
//   line 2  the Ed25519 signature (base64) of line 1's exact bytes, line end excluded
//
// The statement binds the manifest by its SHA-256 and says which platform and version it is for,
// when it was released and until when a launcher may take it (whole seconds since 1970 UTC). So a
// server cannot hand a launcher an old release (its release time is older than the newest the
// launcher stored), another version's or platform's manifest, or one frozen past its expiry.
//
// The old form of the file, a bare signature of the manifest's bytes, states none of this; the
// launcher takes it only where config.bytes allows unsigned updates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API ReleaseStatement {
  static constexpr int32_t Format = 1;

  int32_t format = Format;     // a statement of another format is refused
  std::string platform;        // the platform folder the release is for ("Android")
  std::string version;         // the version folder the release is for ("1.0.1")
  std::string manifestSha256;  // SHA-256 of the manifest's exact bytes, lower-case hex
  int64_t released = 0;        // seconds since 1970 UTC: when it was published
  int64_t expires = 0;         // seconds since 1970 UTC: a launcher refuses it from then on

  template <class M>
  void Map(M& m) {
    m("format", format);
    m("platform", platform);
    m("version", version);
    m("manifestSha256", manifestSha256);
    m("released", released);
    m("expires", expires);
  }

  // The file's text: the statement's line, a line end, its signature with `privateKeyBase64`.
  std::string Signed(std::string_view privateKeyBase64) const;
  // True when the statement's digest is that of `manifest`.
  bool Covers(std::string_view manifest) const;

  // The statement of a file's text, when its signature holds for `publicKeyBase64` and its
  // format is known; otherwise none, with the reason in *error ("bad signature", ...).
  static std::optional<ReleaseStatement> Read(std::string_view text, std::string_view publicKeyBase64,
                                              std::string* error = nullptr);
  // The statement of a file's text without checking its signature (what a publisher reads back
  // of its own earlier releases); none when the text holds no statement.
  static std::optional<ReleaseStatement> ReadUnchecked(std::string_view text, std::string* error = nullptr);
  // True for the old form: one line of base64 and no statement.
  static bool IsBareSignature(std::string_view text);
};

}  // namespace Orvane
