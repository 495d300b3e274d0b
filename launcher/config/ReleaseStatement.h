#pragma once
// ReleaseStatement: what versions.csv.sig says of a release, signed with the release key.
//
//   line 1  {"format":2,"platform":"Android","channel":1,"version":"1.0.1","manifestSha256":"<64 hex>",
//            "released":1766505347,"expires":1769097347}
//   line 2  the Ed25519 signature (base64) of line 1's exact bytes, line end excluded; a release
//           the key list signs with several release keys carries one line per key (SignedText.h)
//
// The statement binds the manifest by its SHA-256 and says which platform, channel and version it
// is for, when it was released and until when a launcher may take it (whole seconds since 1970
// UTC). So a server cannot hand a launcher an old release (its release time is older than the
// newest the launcher stored), another version's, platform's or channel's manifest (a beta listed
// in the stable channel's version.txt), or one frozen past its expiry.
//
// A format-2 statement may also name the release's patch index (ReleaseFormat::PatchIndexFile)
// by its SHA-256, "patchIndexSha256", after "manifestSha256"; one without it offers no deltas.
//
// Format 1 is the same without "channel"; it is still read (a launcher may hold one as the newest
// release it took), with the channel absent. A format-2 statement without a channel is unreadable.
//
// Optional, written only when set: "notes" (what the release says of itself, published to the
// module), "abi" (the soname of the SDK library the module links: a launcher of another refuses
// the release before it loads the module) and "rollout" (Rollout.h). A statement with a rollout
// is of format 3, which launchers that know no rollouts refuse rather than take for everyone.
//
// The old form of the file, a bare signature of the manifest's bytes, states none of this; the
// launcher takes it only where config.bytes allows unsigned updates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/data/JsonRecord.h"
#include "engine/platform/Export.h"
#include "launcher/config/Rollout.h"

namespace Orvane {

struct ORVANE_API ReleaseStatement {
  static constexpr int32_t Format = 2;              // what publishers write
  static constexpr int32_t FormatWithoutChannel = 1;  // still read: the channel is absent
  static constexpr int32_t FormatWithRollout = 3;     // format 2 with a rollout
  // How far a release time may lie past the clock of the device that reads it (or of the machine
  // that publishes the next release): a clock a little behind is allowed for, a release time
  // from the future, which would floor every honest release after it, is not.
  static constexpr int64_t MaxAheadSeconds = 24 * 60 * 60;

  int32_t format = Format;         // a statement of a format other than these two is refused
  std::string platform;            // the platform folder the release is for ("Android")
  std::optional<int32_t> channel;  // the channel whose version.txt entry offers it; absent in format 1
  std::string version;             // the version folder the release is for ("1.0.1")
  std::string manifestSha256;      // SHA-256 of the manifest's exact bytes, lower-case hex
  std::optional<std::string> patchIndexSha256;  // SHA-256 of the patch index's bytes; absent: no index
  int64_t released = 0;            // seconds since 1970 UTC: when it was published
  int64_t expires = 0;             // seconds since 1970 UTC: a launcher refuses it from then on
  std::string notes;               // the release notes ("" when none)
  std::string abi;                 // "liborvane.so.0.1": the SDK library the module links ("" when unknown)
  std::optional<Rollout> rollout;  // offered to a share of installs only (format 3)

  // The fields by name. The channel, the patch index's digest and the rollout are written here,
  // in their places, when present; they are read apart (see ReleaseStatement.cpp), where their
  // absence can be told from a value.
  template <class M>
  void Map(M& m) {
    constexpr bool reading = std::is_same_v<M, Engine::JsonDetail::Reader>;
    m("format", format);
    m("platform", platform);
    if constexpr (!reading) {
      if (channel) m("channel", *channel);
    }
    m("version", version);
    m("manifestSha256", manifestSha256);
    if constexpr (!reading) {
      if (patchIndexSha256) m("patchIndexSha256", *patchIndexSha256);
    }
    m("released", released);
    m("expires", expires);
    if (reading || !notes.empty()) m("notes", notes);
    if (reading || !abi.empty()) m("abi", abi);
    if constexpr (!reading) {
      if (rollout) m("rollout", *rollout);
    }
  }

  // The file's text: the statement's line, a line end, its signature with `privateKeyBase64`.
  // Throws std::invalid_argument for a format-2 statement without a channel (it would not read).
  std::string Signed(std::string_view privateKeyBase64) const;
  // The same, signed by each of several release keys.
  std::string Signed(const std::vector<std::string>& privateKeys) const;
  // True when the statement's digest is that of `manifest`.
  bool Covers(std::string_view manifest) const;
  // True when the statement names a patch index and `index` is its bytes.
  bool CoversPatchIndex(std::string_view index) const;

  // The statement of a file's text, when its signature holds for `publicKeyBase64` and its
  // format is known; otherwise none, with the reason in *error ("bad signature", ...).
  static std::optional<ReleaseStatement> Read(std::string_view text, std::string_view publicKeyBase64,
                                              std::string* error = nullptr);
  // The same for a release whose key list names several release keys: at least `threshold`
  // distinct keys of `publicKeys` must have signed it.
  static std::optional<ReleaseStatement> Read(std::string_view text, const std::vector<std::string>& publicKeys,
                                              size_t threshold, std::string* error = nullptr);
  // The statement of a file's text without checking its signature (what a publisher reads back
  // of its own earlier releases); none when the text holds no statement.
  static std::optional<ReleaseStatement> ReadUnchecked(std::string_view text, std::string* error = nullptr);
  // True for the old form: one line of base64 and no statement.
  static bool IsBareSignature(std::string_view text);
};

}  // namespace Orvane
