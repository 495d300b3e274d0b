/*
 * Keeps the newest key list this install has reached from its pinned root key, together with the
 * issue time of the newest timestamp it accepted, in one JSON record. A chain starts from the
 * pinned list, or from the stored one when that passes its checks. Take moves it forward,
 * TakeTimestamp then judges a timestamp by the list now held, and ReadRelease checks a release
 * with that list's release keys. Key lists have to be taken before the timestamp that names them.
 * All changes stay in memory until Save.
 */
#include "launcher/boot/detail/KeyChain.h"

#include <nlohmann/json.hpp>

#include "engine/data/JsonRecord.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/Printable.h"

namespace Orvane {

namespace Format = ReleaseFormat;
using Engine::Log;

namespace {

std::string RecordPath() { return Engine::Platform::persistentDataPath() + "/" + Format::KeyChainFile; }

// The read limit for the record: 1 << 20 is 1,048,576 bytes.
constexpr uint64_t MaxRecordBytes = uint64_t{1} << 20;

}  // namespace

// The pinned chain is set up first, so each early return hands back a chain that can be walked
// from the start. A missing file is the normal case of a new install and is not logged.
KeyChain KeyChain::Load(const std::string& rootKey) {
  KeyChain chain;
  chain.rootKey_ = rootKey;
  chain.newest_ = KeyList::Pinned(rootKey);
  std::string text;
  if (std::optional<Engine::FileError> failed =
          Engine::ReadFileInto(RecordPath(), text, MaxRecordBytes, Engine::FollowLinks::No)) {
    if (failed->error != ENOENT) Log::Error(std::string(Format::KeyChainFile) + " unreadable (" + failed->reason() + "); walking the key lists from the pinned root");
    return chain;
  }
  const nlohmann::json record = Engine::ParseJson(text);
  // Gives null both for an absent key and for a record that is no object, so the single test below
  // covers both cases.
  auto field = [&record](const char* key) -> const nlohmann::json* {
    if (!record.is_object()) return nullptr;
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  };
  const nlohmann::json* root = field("rootKey");
  const nlohmann::json* list = field("keyList");
  const nlohmann::json* issued = field("timestampIssued");
  if (!root || !root->is_string() || !list || !list->is_string() || !issued || !issued->is_number_integer()) {
    Log::Error(std::string(Format::KeyChainFile) + " is not a key chain record; walking the key lists from the pinned root");
    return chain;
  }
  // A chain walked from another root is not this package's.
  if (root->get<std::string>() != rootKey) {
    Log::Warning(std::string(Format::KeyChainFile) + " was walked from another root key; walking again from the pinned one");
    return chain;
  }
  const std::string listText = list->get<std::string>();
  std::string why;
  std::optional<KeyList> stored = KeyList::ReadUnchecked(listText, &why);
  // ReadUnchecked only reads the list, so its signature is checked here, over the exact stored
  // text.
  if (!stored || !KeyList::SelfSigned(*stored, listText)) {
    Log::Error(std::string(Format::KeyChainFile) + ": the stored key list is damaged (" + (stored ? "not signed by its root keys" : why) +
               "); walking the key lists from the pinned root");
    return chain;
  }
  // List, text and issue time are replaced together and only after all the checks, so a bad record
  // cannot leave a half-restored chain.
  chain.newest_ = std::move(*stored);
  chain.newestText_ = listText;
  chain.timestampIssued_ = issued->get<int64_t>();
  return chain;
}

// A refused text leaves the chain as it was. An accepted one is kept word for word beside the
// parsed list, because Save stores the text and Load checks the signature over it.
bool KeyChain::Take(std::string_view text, std::string* why) {
  std::optional<KeyList> next = KeyList::ReadAfter(newest_, text, why);
  if (!next) return false;
  Log::Info("key list " + std::to_string(next->number) + " taken: " + std::to_string(next->releaseKeys.size()) +
            " release key(s), threshold " + std::to_string(next->releaseThreshold));
  newest_ = std::move(*next);
  newestText_ = std::string(text);
  return true;
}

std::optional<TimestampStatement> KeyChain::TakeTimestamp(std::string_view text, const std::string& platform, int64_t now,
                                                          std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<TimestampStatement> {
    *why = reason;
    return std::nullopt;
  };
  if (newest_.number == 0) return refuse("no key list taken to check the timestamp with");
  std::string unread;
  std::optional<TimestampStatement> timestamp = TimestampStatement::Read(text, newest_.timestampKey, &unread);
  if (!timestamp) return refuse(Printable(unread));
  if (timestamp->platform != platform)
    return refuse("the timestamp is for platform \"" + Printable(timestamp->platform) + "\", not " + platform);
  // The number must match exactly: with list 4 held, a timestamp naming list 5 is refused until
  // list 5 has been taken.
  if (timestamp->keyList != newest_.number)
    return refuse("the timestamp names key list " + std::to_string(timestamp->keyList) + ", not the newest taken (" +
                  std::to_string(newest_.number) + ")");
  if (timestamp->Expired(now))
    return refuse("the timestamp expired at " + std::to_string(timestamp->expires) + " (now " + std::to_string(now) +
                  ", " + std::to_string(TimestampStatement::ClockSkewSeconds / 60) + " min of clock skew allowed): "
                  "the server is not refreshed, or holds this device on an old release");
  // An equal issue time passes, so the same timestamp can be read again on a later start: with
  // 1000 stored, 1000 is accepted and 999 refused.
  if (timestamp->issued < timestampIssued_)
    return refuse("the timestamp was issued at " + std::to_string(timestamp->issued) + ", before the newest taken (" +
                  std::to_string(timestampIssued_) + ")");
  // Moved only once all the checks have passed, so a refused timestamp cannot raise the mark.
  timestampIssued_ = timestamp->issued;
  return timestamp;
}

std::optional<ReleaseStatement> KeyChain::ReadRelease(std::string_view text, std::string* why) const {
  std::string unread;
  std::optional<ReleaseStatement> statement =
      ReleaseStatement::Read(text, newest_.releaseKeys, static_cast<size_t>(newest_.releaseThreshold), &unread);
  if (!statement) {
    *why = unread == "bad signature" ? "not signed by " + std::to_string(newest_.releaseThreshold) + " of the release keys of key list " +
                                           std::to_string(newest_.number)
                                     : Printable(unread);
    return std::nullopt;
  }
  return statement;
}

// With number 0 there is no signed text to store, so nothing is written. A failed write is logged
// and not thrown: this start goes on with the chain in memory, and the next one begins from what
// the disk still holds.
void KeyChain::Save() const {
  if (newest_.number == 0) return;
  nlohmann::json record = {{"rootKey", rootKey_}, {"keyList", newestText_}, {"timestampIssued", timestampIssued_}};
  try {
    Engine::WriteFileAtomic(RecordPath(), record.dump() + "\n", /*flush=*/true, Engine::OwnerOnlyFile);
  } catch (const std::exception& e) {
    Log::Error(std::string(Format::KeyChainFile) + " could not be stored: " + e.what());
  }
}

}  // namespace Orvane
