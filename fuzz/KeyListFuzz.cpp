// The key list and the timestamp statement a launcher that pins a root key fetches (keys/N.json,
// timestamp.json): a list read as the one after the pinned root, read unchecked, signed again and
// read back; the timestamp read with the list's timestamp key.
//
// Input: the key list's text and the timestamp's text, separated by "\n--\n".

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/data/JsonRecord.h"
#include "launcher/config/KeyList.h"
#include "launcher/config/TimestampStatement.h"

namespace {

// Fixed keys (any do): the seeds are signed with them. The root is the pinned key.
constexpr std::string_view RootPrivate = "Dcxv3KYoiiEMfjSXUN7CzK+XHJ+Sp8WR0WmOpqPCu0g=";
constexpr std::string_view RootPublic = "FCI6mn6uVzYgmDzDMKFZf6ofqwHKaQ+cPgki4GsUltE=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::QuietLogs();
  auto pieces = Fuzz::Split(Fuzz::Text(data, size), "\n--\n", 2);
  pieces.resize(2);
  const std::string_view listText = pieces[0], timestampText = pieces[1];
  using Orvane::KeyList;
  using Orvane::TimestampStatement;

  const KeyList pinned = KeyList::Pinned(std::string(RootPublic));
  std::string error;
  std::optional<KeyList> list = KeyList::ReadAfter(pinned, listText, &error);
  std::optional<KeyList> unchecked = KeyList::ReadUnchecked(listText);
  if (list) {
    Fuzz::Check(unchecked && Engine::ToJson(*unchecked) == Engine::ToJson(*list), "a list taken reads otherwise unchecked");
    Fuzz::Check(list->number == 1, "a list after the pinned root is not list 1");
    Fuzz::Check(KeyList::SelfSigned(*list, listText), "a list taken is not signed by its own root keys");
  } else {
    Fuzz::Check(!error.empty(), "a refused list without a reason");
  }
  if (unchecked) {
    Fuzz::Check(unchecked->releaseThreshold >= 1 &&
                    static_cast<size_t>(unchecked->releaseThreshold) <= unchecked->releaseKeys.size(),
                "a list read with a release threshold it cannot meet");
    // Signed again by the pinned root, it is list 1 exactly when it names that root alone.
    const std::string resigned = unchecked->Signed({std::string(RootPrivate)});
    std::optional<KeyList> back = KeyList::ReadAfter(pinned, resigned);
    const bool pinnedOnly = unchecked->number == 1 && unchecked->rootThreshold == 1 &&
                            std::find(unchecked->rootKeys.begin(), unchecked->rootKeys.end(), RootPublic) !=
                                unchecked->rootKeys.end();
    Fuzz::Check(back.has_value() == pinnedOnly, "a list signed again by the root reads back otherwise");
  }
  if (list) {
    std::optional<TimestampStatement> timestamp = TimestampStatement::Read(timestampText, list->timestampKey, &error);
    if (timestamp) {
      std::optional<TimestampStatement> plain = TimestampStatement::ReadUnchecked(timestampText);
      Fuzz::Check(plain && Engine::ToJson(*plain) == Engine::ToJson(*timestamp), "a timestamp taken reads otherwise unchecked");
    }
  }
  return 0;
}
