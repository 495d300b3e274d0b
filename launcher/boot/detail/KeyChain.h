#pragma once
// KeyChain: what a launcher that pins a root key ("rootKey" in config.bytes) trusts, and how it
// moves on. It starts from the pinned key (list 0) and takes key lists 1, 2, ... as the server
// publishes them, each only when it may follow the one before (KeyList::ReadAfter); the newest
// one taken, with the root key it was walked from and the issue time of the newest timestamp
// statement taken, is kept in key-chain.json of the persistent data folder (owner-only, written
// atomically). A stored chain of another root key (a package that pins a new one) is dropped.
//
// The update check fetches what the chain needs; the chain only checks: a key list, the
// timestamp statement (signed by the newest list's timestamp key, for this platform and list,
// unexpired, not older than the newest taken) and a release statement (signed by a threshold of
// the newest list's release keys). Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"
#include "launcher/config/KeyList.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/config/TimestampStatement.h"

namespace Orvane {

class ORVANE_API KeyChain {
 public:
  // The chain of `rootKey` as the data folder keeps it (the pinned key alone when it keeps none,
  // or one of another root, or one that is damaged: logged).
  static KeyChain Load(const std::string& rootKey);

  // The newest list taken (number 0: the pinned key alone).
  const KeyList& Newest() const { return newest_; }
  int64_t NewestTimestamp() const { return timestampIssued_; }
  // The newest list has expired (the pinned key alone never has: it lists no keys to use).
  bool Expired(int64_t now) const { return newest_.number > 0 && newest_.expires <= now; }

  // Takes the text of key list Newest().number + 1. False, with the reason, when it may not follow.
  bool Take(std::string_view text, std::string* why);
  // The timestamp statement of `text` for `platform`, when it holds (see above); the reason
  // otherwise. A timestamp taken becomes the newest.
  std::optional<TimestampStatement> TakeTimestamp(std::string_view text, const std::string& platform, int64_t now,
                                                  std::string* why);
  // The release statement of `text` when a threshold of the newest list's release keys signed it.
  std::optional<ReleaseStatement> ReadRelease(std::string_view text, std::string* why) const;

  // Stores the chain; a failure is logged (the next start walks again).
  void Save() const;

 private:
  std::string rootKey_;
  KeyList newest_;
  std::string newestText_;        // the newest list's file text; "" for the pinned key
  int64_t timestampIssued_ = 0;   // of the newest timestamp statement taken
};

}  // namespace Orvane
