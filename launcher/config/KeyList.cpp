/*
 * Turns key list text into a KeyList and decides whether it may follow the list before it. A walk
 * starts from Pinned, and each list that ReadAfter accepts becomes the next call's `previous`.
 * ReadAfter lets ReadUnchecked settle the form first and counts signatures afterwards. Expiry is
 * not compared with the clock here, so a caller that needs a current list must test `expires`
 * itself.
 */
#include "launcher/config/KeyList.h"

#include <algorithm>
#include <set>

#include "engine/data/JsonRecord.h"
#include "launcher/config/SignedText.h"

namespace Orvane {
namespace {

// A role's keys: 1 to MaxKeys distinct base64 keys, a threshold of 1 to their number.
std::string RoleFault(const char* role, const std::vector<std::string>& keys, int32_t threshold) {
  if (keys.empty()) return std::string("names no ") + role + " key";
  if (keys.size() > static_cast<size_t>(KeyList::MaxKeys))
    return std::string("names more than ") + std::to_string(KeyList::MaxKeys) + " " + role + " keys";
  for (const std::string& key : keys)
    if (!SignedText::IsKey(key)) return std::string("a ") + role + " key is not base64 of 32 bytes";
  // The set drops repeats, so a smaller set means a repeated key. Signatures count once per
  // distinct key: {A, A} with threshold 2 would pass the range test below, yet could never be met.
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
    return std::string("names a ") + role + " key twice";
  // A threshold of 0 would be met by no signatures at all, so 1 is the floor; three keys allow 1
  // to 3. Testing the floor first also means the cast sees positive values only.
  if (threshold < 1 || static_cast<size_t>(threshold) > keys.size())
    return std::string(role) + " threshold " + std::to_string(threshold) + " is not between 1 and its " +
           std::to_string(keys.size()) + " keys";
  return "";
}

}  // namespace

// Fills only what ReadAfter needs of a `previous`: number 0, so that list 1 must follow, and one
// root key that must sign it. The release and timestamp keys stay empty.
KeyList KeyList::Pinned(const std::string& rootKey) {
  KeyList list;
  list.number = 0;
  list.rootKeys = {rootKey};
  list.rootThreshold = 1;
  return list;
}

std::string KeyList::Signed(const std::vector<std::string>& rootPrivateKeys) const {
  return SignedText::Sign(Engine::ToJson(*this), rootPrivateKeys);
}

std::optional<KeyList> KeyList::ReadUnchecked(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<KeyList> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string why;
  std::optional<SignedText::Parts> parts = SignedText::Split(text, &why);
  if (!parts) return fail("key list: " + why);
  KeyList list;
  list.format = 0;  // a list that states none is not taken for one of this format
  const nlohmann::json document = Engine::ParseJson(parts->body, &why);
  if (document.is_discarded() || !Engine::FromJsonValue(document, list, &why)) return fail("key list unreadable (" + why + ")");
  if (list.format != Format) return fail("key list of unknown format " + std::to_string(list.format));
  // Number 0 belongs to the pinned list, so text that claims it is refused.
  if (list.number < 1) return fail("key list number " + std::to_string(list.number) + " (lists count from 1)");
  // Both faults are worked out before the loop starts; when both roles are wrong, the root's is
  // the one reported.
  for (const std::string& fault : {RoleFault("root", list.rootKeys, list.rootThreshold),
                                   RoleFault("release", list.releaseKeys, list.releaseThreshold)})
    if (!fault.empty()) return fail("key list " + std::to_string(list.number) + " " + fault);
  if (!SignedText::IsKey(list.timestampKey))
    return fail("key list " + std::to_string(list.number) + " names no timestamp key (base64 of 32 bytes)");
  return list;
}

std::optional<KeyList> KeyList::ReadAfter(const KeyList& previous, std::string_view text, std::string* error) {
  std::optional<KeyList> list = ReadUnchecked(text, error);
  if (!list) return std::nullopt;
  // Declared after the empty test because it reads the list's number for the message. Errors from
  // ReadUnchecked pass through with their own wording.
  auto fail = [&](const std::string& why) -> std::optional<KeyList> {
    if (error) *error = "key list " + std::to_string(list->number) + " " + why;
    return std::nullopt;
  };
  // After list 3 only list 4 is taken: 3 again would be a replay, and 5 would skip the list whose
  // root keys have to vouch for it.
  if (list->number != previous.number + 1)
    return fail("is not the one after key list " + std::to_string(previous.number));
  // ReadUnchecked has already split this same text with success, which is why the parts are used
  // below without a test.
  std::optional<SignedText::Parts> parts = SignedText::Split(text);
  const size_t byPrevious = SignedText::SignedBy(*parts, previous.rootKeys);
  if (byPrevious < static_cast<size_t>(previous.rootThreshold))
    return fail("is signed by " + std::to_string(byPrevious) + " of the root keys " +
                (previous.number == 0 ? std::string("config.bytes pins") : "of key list " + std::to_string(previous.number)) +
                ", which needs " + std::to_string(previous.rootThreshold));
  // When root key A gives way to B, the text needs A's signature for the count above and B's for
  // this one. Without B's, a list could name root keys nobody can sign with, and no later list
  // could follow it.
  const size_t byOwn = SignedText::SignedBy(*parts, list->rootKeys);
  if (byOwn < static_cast<size_t>(list->rootThreshold))
    return fail("is signed by " + std::to_string(byOwn) + " of its own root keys, which needs " +
                std::to_string(list->rootThreshold));
  return list;
}

// Shows only that text and keys agree, not that the list descends from the pinned key; that takes
// ReadAfter. The text is not compared with `list`, so pass the one it was read from. The floor of
// 1 stops a threshold of 0 from being met by no signatures.
bool KeyList::SelfSigned(const KeyList& list, std::string_view text) {
  std::optional<SignedText::Parts> parts = SignedText::Split(text);
  return parts && SignedText::SignedBy(*parts, list.rootKeys) >= static_cast<size_t>(std::max(1, list.rootThreshold));
}

// A key may stand in more than one role, since reading looks for repeats only within a role; the
// first match in the order root, release, timestamp is the answer.
std::string KeyList::RoleOf(const std::string& publicKey) const {
  if (std::find(rootKeys.begin(), rootKeys.end(), publicKey) != rootKeys.end()) return "root";
  if (std::find(releaseKeys.begin(), releaseKeys.end(), publicKey) != releaseKeys.end()) return "release";
  if (publicKey == timestampKey) return "timestamp";
  return "";
}

}  // namespace Orvane
