#pragma once
// TimestampStatement: a short-lived statement of what a platform's update server holds now,
// signed by the online timestamp key the key list names (version/PLATFORM/timestamp.json):
//
//   line 1   {"format":1,"platform":"Android","keyList":2,"issued":1766505347,"expires":1766591747,
//             "versionList":[{"channel":1,"version":"1.0.2"},...],"versionListSha256":"<hex>",
//             "statements":[{"version":"1.0.2","sha256":"<hex>"},...]}
//   line 2   its signature by the timestamp key (SignedText.h)
//
// It carries the version list itself (what version.txt says, and that file's digest), so a
// launcher that pins the root asks for it in place of version.txt: a start with nothing new costs
// no more requests than one without it. It names the newest key list's number, so a launcher
// fetches a key list only when one was published; and the digest of each listed version's release
// statement, so a release statement is taken only as the timestamp names it. Re-signed often
// (orvane-publish refresh, from a timer; a day by default), it is what keeps a server from
// freezing launchers on an old release: release statements then need no expiry of their own.
// A device clock up to ClockSkewSeconds ahead of the publisher's is allowed for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/config/ConfigData.h"

namespace Orvane {

struct ORVANE_API StatementDigest {
  std::string version;  // a version the list names
  std::string sha256;   // SHA-256 (lower-case hex) of its versions.csv.sig's exact bytes

  template <class M>
  void Map(M& m) {
    m("version", version);
    m("sha256", sha256);
  }
};

struct ORVANE_API TimestampStatement {
  static constexpr int32_t Format = 1;
  static constexpr int64_t DefaultLifetimeSeconds = 24 * 60 * 60;  // refresh's default
  // How far the device's clock may run ahead of the publisher's before a timestamp counts as
  // expired: a little drift is allowed for, a timestamp that lived its day is not.
  static constexpr int64_t ClockSkewSeconds = 60 * 60;

  int32_t format = Format;
  std::string platform;                     // the platform folder it speaks for
  int64_t keyList = 0;                      // the newest key list's number
  int64_t issued = 0;                       // seconds since 1970 UTC: when it was signed
  int64_t expires = 0;                      // seconds since 1970 UTC: refused ClockSkewSeconds after
  std::vector<ChannelVersion> versionList;  // the version list, as version.txt holds it
  std::string versionListSha256;            // SHA-256 of version.txt's exact bytes
  std::vector<StatementDigest> statements;  // one per version the list names

  template <class M>
  void Map(M& m) {
    m("format", format);
    m("platform", platform);
    m("keyList", keyList);
    m("issued", issued);
    m("expires", expires);
    m("versionList", versionList);
    m("versionListSha256", versionListSha256);
    m("statements", statements);
  }

  // The file's text, signed by the timestamp key.
  std::string Signed(std::string_view timestampPrivateKey) const;
  // The statement of a file's text when `timestampKey` signed it; none with the reason.
  static std::optional<TimestampStatement> Read(std::string_view text, const std::string& timestampKey,
                                                std::string* error = nullptr);
  // The same without checking the signature (to learn which key list checks it).
  static std::optional<TimestampStatement> ReadUnchecked(std::string_view text, std::string* error = nullptr);

  // The digest it names for a version's release statement; none when it names none.
  std::optional<std::string> StatementSha256(std::string_view version) const;
  // True once `now` (the device's clock) is ClockSkewSeconds past the expiry.
  bool Expired(int64_t now) const { return now >= expires + ClockSkewSeconds; }
};

}  // namespace Orvane
