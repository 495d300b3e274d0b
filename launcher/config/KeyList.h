#pragma once
// KeyList: which keys a studio's releases are signed with, signed by its root keys. config.bytes
// pins one root public key ("rootKey", kept offline); the root signs numbered key lists, one file
// each on the update server (version/keys/N.json, never changed once published):
//
//   line 1   {"format":1,"number":2,"expires":1798761600,
//             "rootKeys":["<base64>",...],"rootThreshold":1,
//             "releaseKeys":["<base64>",...],"releaseThreshold":1,
//             "timestampKey":"<base64>"}
//   line 2+  signatures of line 1 by root keys (SignedText.h)
//
// List N+1 is taken after list N only when a threshold of N's root keys and a threshold of its
// own root keys signed it (distinct keys counted once): so a root key can be replaced, and a
// stolen release or timestamp key revoked, by publishing the next list, without an app update.
// The pinned key stands for a list 0 of that one root key. Lists older than the newest taken
// are never taken again; only the newest must be unexpired (a launcher that slept through
// several lists walks them all).
//
// Release statements must be signed by `releaseThreshold` of `releaseKeys`; the short-lived
// timestamp statement (TimestampStatement.h) by `timestampKey`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API KeyList {
  static constexpr int32_t Format = 1;
  static constexpr int32_t MaxKeys = 16;  // keys of one role

  int32_t format = Format;
  int64_t number = 0;                    // 1 for the first list; each later one is the one before + 1
  int64_t expires = 0;                   // seconds since 1970 UTC: a launcher needs a newer list from then on
  std::vector<std::string> rootKeys;     // base64 Ed25519 public keys that sign the next list
  int32_t rootThreshold = 1;             // how many of them must
  std::vector<std::string> releaseKeys;  // keys that sign release statements
  int32_t releaseThreshold = 1;          // how many of them must sign each
  std::string timestampKey;              // the key that signs the timestamp statement

  template <class M>
  void Map(M& m) {
    m("format", format);
    m("number", number);
    m("expires", expires);
    m("rootKeys", rootKeys);
    m("rootThreshold", rootThreshold);
    m("releaseKeys", releaseKeys);
    m("releaseThreshold", releaseThreshold);
    m("timestampKey", timestampKey);
  }

  // The pinned root key as list 0: the list that list 1 must follow.
  static KeyList Pinned(const std::string& rootKey);

  // The file's text: the list's line and its signatures by `rootPrivateKeys`.
  std::string Signed(const std::vector<std::string>& rootPrivateKeys) const;

  // The list of a file's text, its form checked (format, keys, thresholds), its signatures not;
  // none with the reason in *error.
  static std::optional<KeyList> ReadUnchecked(std::string_view text, std::string* error = nullptr);
  // The list of `text` when it may follow `previous`: the next number, signed by a threshold of
  // previous's root keys and of its own. None with the reason in *error.
  static std::optional<KeyList> ReadAfter(const KeyList& previous, std::string_view text, std::string* error = nullptr);
  // True when the list's own root keys signed `text` to its threshold (a stored list's check).
  static bool SelfSigned(const KeyList& list, std::string_view text);

  // Which role names a public key: "root", "release", "timestamp", or "" for none.
  std::string RoleOf(const std::string& publicKey) const;
};

}  // namespace Orvane
