// Key files, the server's key lists and the timestamp statement; the commands keys init | rotate
// | revoke and refresh.

#include "tools/publish/Keys.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"
#include "engine/platform/AtomicFile.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/SignedText.h"
#include "launcher/config/TimestampStatement.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

// The roles ReadKeyFile recognises. A new role must be added here as well as in RoleName and
// KindLine, or its key files are refused.
constexpr KeyRole Roles[] = {KeyRole::Release, KeyRole::Root, KeyRole::Timestamp};
constexpr int64_t SecondsPerDay = 24 * 60 * 60;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* KindName(KeyKind kind) { return kind == KeyKind::Private ? "private" : "public"; }

// "the private key" for a release key (what the tool has always called it), "the root private
// key" for the others.
std::string KeyName(KeyRole role, KeyKind kind) {
  return role == KeyRole::Release ? std::string(KindName(kind)) + " key"
                                  : std::string(RoleName(role)) + " " + KindName(kind) + " key";
}

std::string Named(std::string_view option, const fs::path& path) { return std::string(option) + " " + path.string(); }

// The file's lines that hold more than white space, each trimmed.
std::vector<std::string> FilledLines(const std::string& text) {
  // Blank lines and Windows line ends do no harm: "a\r\n\n b" gives "a" and "b".
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    // npos has to be replaced before the step at the loop's end: end + 1 is then size + 1 and ends
    // the loop, while npos + 1 would wrap to 0 and start over.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    size_t begin = line.find_first_not_of(" \t\r");
    if (begin != std::string_view::npos) {
      size_t last = line.find_last_not_of(" \t\r");
      lines.emplace_back(line.substr(begin, last - begin + 1));
    }
    at = end + 1;
  }
  return lines;
}

// The kind and key of a key file, refusing what is not one (`wanted` names the line to add to an
// old one).
std::pair<std::pair<KeyRole, KeyKind>, std::string> ReadKeyFile(std::string_view option, const fs::path& path,
                                                                KeyRole wantedRole, KeyKind wantedKind) {
  // The wanted role and kind serve only the error texts here. The function returns what the file
  // says it is, and the callers compare that with what they need.
  const std::vector<std::string> lines = FilledLines(ReadInputText(option, path));
  const std::string named = Named(option, path);
  // An older keygen wrote the key alone. Either kind could be in it, and taking a private key
  // for a public one would ship it in config.bytes: the user says which it is.
  if (lines.size() == 1 && SignedText::IsKey(lines[0]))
    throw PublishError(named + ": no line says which key it is (an older keygen wrote it); if it is the " +
                       KeyName(wantedRole, wantedKind) + ", put this line above the key:\n" +
                       std::string(KindLine(wantedRole, wantedKind)));
  if (lines.size() != 2 || !SignedText::IsKey(lines[1]))
    throw PublishError(named + ": not a key file (a line that says its kind, then base64 of 32 bytes, as keygen "
                       "writes)");
  // The first line must equal one of the KindLine texts in full; there is no looser match on a
  // role or kind word.
  for (KeyRole role : Roles)
    for (KeyKind kind : {KeyKind::Private, KeyKind::Public})
      if (lines[0] == KindLine(role, kind)) return {{role, kind}, lines[1]};
  throw PublishError(named + ": not a key file (its first line is not one keygen writes: \"" +
                     std::string(KindLine(wantedRole, wantedKind)) + "\")");
}

}  // namespace

// These words also form the key file names through KeyFileName, so changing one changes where
// keygen writes and what the messages tell users to look for.
std::string_view RoleName(KeyRole role) {
  switch (role) {
    case KeyRole::Release: return "release";
    case KeyRole::Root: return "root";
    case KeyRole::Timestamp: return "timestamp";
  }
  return "";
}

// These texts are part of the key file format, not just remarks for a reader: ReadKeyFile compares
// the whole line. Changing one makes key files already written with it unreadable.
std::string_view KindLine(KeyRole role, KeyKind kind) {
  const bool secret = kind == KeyKind::Private;
  switch (role) {
    case KeyRole::Release:
      return secret ? "# orvane release private key (Ed25519): keep it secret, never ship it"
                    : "# orvane release public key (Ed25519): goes into config.bytes as releaseKey";
    case KeyRole::Root:
      return secret ? "# orvane root private key (Ed25519): keep it offline, never ship it"
                    : "# orvane root public key (Ed25519): goes into config.bytes as rootKey";
    case KeyRole::Timestamp:
      return secret ? "# orvane timestamp private key (Ed25519): for orvane-publish refresh, never ship it"
                    : "# orvane timestamp public key (Ed25519): named by the key list";
  }
  return {};
}

std::string_view KindLine(KeyKind kind) { return KindLine(KeyRole::Release, kind); }

// The root role gives "root.key" for the private half and "root.pub" for the public half.
std::string KeyFileName(KeyRole role, KeyKind kind) {
  return std::string(RoleName(role)) + (kind == KeyKind::Private ? ".key" : ".pub");
}

std::string ReadKey(std::string_view option, const fs::path& path, KeyRole role, KeyKind kind) {
  auto [found, key] = ReadKeyFile(option, path, role, kind);
  // Both role and kind must match before the key is handed out, so a private key cannot pass where
  // a public one is asked for, nor a timestamp key as a release key.
  if (found.first == role && found.second == kind) return key;
  const std::string named = Named(option, path);
  // Same role, wrong half: KeyName's short form is clear enough, for example "is the private key:
  // give the public key, release.pub".
  if (found.first == role)
    throw PublishError(named + " is the " + KeyName(found.first, found.second) + ": give the " + KeyName(role, kind) +
                       ", " + KeyFileName(role, kind));
  // Different roles: both are spelled out, because KeyName would leave out the word "release" and
  // hide the difference.
  throw PublishError(named + " is the " + std::string(RoleName(found.first)) + " " + KindName(found.second) +
                     " key: give the " + std::string(RoleName(role)) + " " + KindName(kind) + " key, " +
                     KeyFileName(role, kind));
}

std::string ReadKeyText(std::string_view option, const fs::path& path, KeyKind kind) {
  return ReadKey(option, path, KeyRole::Release, kind);
}

std::pair<KeyRole, std::string> ReadAnyKey(std::string_view option, const fs::path& path, KeyKind kind) {
  // Release is passed only to word the advice for a file without a kind line. Any role is
  // accepted, and the caller learns which from the result; the kind is enforced below.
  auto [found, key] = ReadKeyFile(option, path, KeyRole::Release, kind);
  if (found.second != kind)
    throw PublishError(Named(option, path) + " is a " + KindName(found.second) + " key: give a " + KindName(kind) +
                       " key file");
  return {found.first, key};
}

// The two-line form that ReadKeyFile takes apart again: the kind line, then the key.
std::string KeyFileText(KeyRole role, KeyKind kind, const std::string& key) {
  return std::string(KindLine(role, kind)) + "\n" + key + "\n";
}

// ---------------------------------------------------------------- the server's key lists

ServerKeyLists ReadServerKeyLists(const fs::path& server) {
  ServerKeyLists found;
  const fs::path folder = server / Format::VersionRoot / Format::KeysFolder;
  std::error_code ec;
  // A server without the folder has no key lists yet. That is not an error: the result stays empty
  // and the callers decide whether they need a list.
  if (!fs::is_directory(folder, ec)) return found;
  // A set of numbers gives ascending numeric order, 9 before 10, which neither the folder's own
  // order nor a sort by name would.
  std::set<int64_t> numbers;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const size_t dot = name.rfind(".json");
    // Takes only digits followed by ".json". In "12.json" the dot is at 2 and 2 + 5 is the length
    // 7; "12.json.bak" and "a1.json" are passed over without a message.
    if (dot == std::string::npos || dot + 5 != name.size() || dot == 0 ||
        name.substr(0, dot).find_first_not_of("0123456789") != std::string::npos)
      continue;
    numbers.insert(std::stoll(name.substr(0, dot)));
  }
  // The lists must run 1, 2, 3 without a gap. With 1 and 3 present, the loop stops at 3 and
  // reports that 2 is missing.
  int64_t expected = 1;
  for (int64_t number : numbers) {
    const fs::path file = folder / (std::to_string(number) + ".json");
    if (number != expected)
      throw PublishError(file.string() + ": key list " + std::to_string(expected) + " is missing before it");
    const std::string text = ReadInputText("--server", file);
    std::string why;
    std::optional<KeyList> list = KeyList::ReadUnchecked(text, &why);
    if (!list) throw PublishError(file.string() + ": " + why);
    // The number inside the list must agree with its file name, so a list copied or renamed to
    // another number is refused.
    if (list->number != number)
      throw PublishError(file.string() + ": holds key list " + std::to_string(list->number));
    // lists and texts grow together, so the same index gives a list and the exact text it was read
    // from.
    found.lists.push_back(std::move(*list));
    found.texts.push_back(text);
    ++expected;
  }
  return found;
}

int64_t WriteTimestamp(const fs::path& platformFolder, const std::string& platform, int64_t keyList,
                       const std::string& timestampPrivateKey, int64_t lifetimeSeconds) {
  const fs::path listFile = platformFolder / Format::VersionListFile;
  // Read once: the parsed list and the digest below come from the same text, so they agree even if
  // the file changes meanwhile.
  const std::string listText = ReadInputText("--server", listFile);
  std::string why;
  std::optional<std::vector<ChannelVersion>> list = Engine::FromJson<std::vector<ChannelVersion>>(listText, &why);
  if (!list) throw PublishError(listFile.string() + ": not a JSON array of {\"channel\", \"version\"} (" + why + ")");
  TimestampStatement timestamp;
  timestamp.platform = platform;
  timestamp.keyList = keyList;
  timestamp.versionList = *list;
  // The digest is of the file's bytes as read, not of the parsed list written out again, so a
  // change in white space alone changes it too.
  timestamp.versionListSha256 = Engine::Digest::Sha256Hex(listText);
  std::set<std::string> named;
  for (const ChannelVersion& entry : *list) {
    // Several channels may name the same version; its statement is listed once, at its first
    // appearance.
    if (!named.insert(entry.version).second) continue;
    const fs::path statement = platformFolder / Format::VersionFile(entry.version, Format::ManifestSignatureFile);
    std::error_code ec;
    // A missing statement does not stop the refresh. It is noted on stderr, and the version stays
    // in versionList without an entry in statements.
    if (!fs::is_regular_file(statement, ec)) {
      std::fprintf(stderr, "orvane-publish: note: %s: missing; the timestamp names no statement of %s\n",
                   statement.c_str(), entry.version.c_str());
      continue;
    }
    timestamp.statements.push_back({entry.version, Engine::Digest::Sha256Hex(ReadInputText("--server", statement))});
  }
  // Launchers refuse a timestamp issued before the newest they took: never before the one here.
  const fs::path file = platformFolder / Format::TimestampFile;
  // Starts from the wall clock and moves past the previous timestamp if needed. With a previous
  // 1000 and a clock of 990 the result is 1001; with a clock of 1005 it is 1005. Two refreshes
  // within one second therefore differ too. A previous file that cannot be parsed is ignored.
  int64_t issued = Now();
  std::error_code ec;
  if (fs::is_regular_file(file, ec))
    if (std::optional<TimestampStatement> previous = TimestampStatement::ReadUnchecked(ReadInputText("--server", file)))
      issued = std::max(issued, previous->issued + 1);
  timestamp.issued = issued;
  // Counted from issued rather than from the clock, so the lifetime keeps its full length when
  // issued was moved forward.
  timestamp.expires = issued + lifetimeSeconds;
  // The write comes last: if a step above throws, the earlier timestamp file is still in place.
  Engine::WriteFileAtomic(file.string(), timestamp.Signed(timestampPrivateKey), true);
  return issued;
}

std::vector<std::string> SigningKeys(const fs::path& server, const fs::path& key, const std::vector<fs::path>& moreKeys) {
  // The result keeps the order of the options, --key's first file at index 0. The loop below
  // relies on this to name the right file in its message.
  std::vector<std::string> keys{ReadKey("--key", key, KeyRole::Release, KeyKind::Private)};
  for (const fs::path& file : moreKeys) keys.push_back(ReadKey("--key", file, KeyRole::Release, KeyKind::Private));
  const ServerKeyLists lists = ReadServerKeyLists(server);
  const KeyList* newest = lists.newest();
  // Without a key list there is nothing to compare with, so the keys are returned as given, with
  // no threshold applied.
  if (!newest) return keys;
  std::set<std::string> named;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string publicKey = Engine::Ed25519PublicKey(keys[i]);
    const fs::path& file = i == 0 ? key : moreKeys[i - 1];
    // One key that the newest list does not name as a release key fails the whole call, even if
    // the others would reach the threshold.
    if (newest->RoleOf(publicKey) != "release")
      throw PublishError("--key " + file.string() + ": not a release key of key list " + std::to_string(newest->number) +
                         " (" + (server / Format::VersionRoot / Format::KeysFolder).string() +
                         "): launchers that pin the root key refuse what it signs");
    named.insert(publicKey);
  }
  // The set counts different public keys. With a threshold of 2, the same key file given twice
  // counts as one and is refused.
  if (named.size() < static_cast<size_t>(newest->releaseThreshold))
    throw PublishError("--key: key list " + std::to_string(newest->number) + " needs " +
                       std::to_string(newest->releaseThreshold) + " release keys to sign; give each with --key");
  return keys;
}

void RefreshAfter(const fs::path& server, const std::string& platform, const std::optional<fs::path>& timestampKey) {
  const ServerKeyLists lists = ReadServerKeyLists(server);
  // Without a timestamp key nothing is signed. The note appears only when the server has key
  // lists; otherwise the function returns silently.
  if (!timestampKey) {
    if (lists.newest())
      std::fprintf(stderr,
                   "orvane-publish: note: %s has key lists: launchers that pin the root key see this once "
                   "orvane-publish refresh signs %s's timestamp again (or give --timestamp-key)\n",
                   server.c_str(), platform.c_str());
    return;
  }
  // The lifetime is not set here, so the default in RefreshOptions applies. RunRefresh reads the
  // key lists again and checks that the key is the one the newest list names.
  RefreshOptions refresh;
  refresh.server = server;
  refresh.platforms = {platform};
  refresh.timestampKey = *timestampKey;
  RunRefresh(refresh);
}

// ---------------------------------------------------------------- keys init | rotate | revoke

namespace {

std::vector<std::string> PublicKeysOf(std::string_view option, const std::vector<fs::path>& files, KeyRole role) {
  std::vector<std::string> keys;
  for (const fs::path& file : files) {
    std::string key = ReadKey(option, file, role, KeyKind::Public);
    // Compares the keys, not the paths, so a copy of the same file under another name is caught.
    // RunKeys measures the thresholds against the number of keys, and a duplicate would count
    // twice there.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) throw PublishError(Named(option, file) + ": given twice");
    keys.push_back(std::move(key));
  }
  return keys;
}

// For messages only: 12 base64 characters show the first 9 bytes of the key, enough to tell keys
// apart by eye but not to identify one for certain.
std::string Fingerprint(const std::string& key) { return key.substr(0, 12) + "..."; }

void PrintList(const KeyList& list, const fs::path& file) {
  std::printf("keys: wrote %s: key list %lld, expires %s\n", file.c_str(), static_cast<long long>(list.number),
              ReleaseFormat::ReadableTime(list.expires).c_str());
  auto role = [](const char* name, const std::vector<std::string>& keys, int32_t threshold) {
    std::printf("keys:   %-9s %d of", name, threshold);
    for (const std::string& key : keys) std::printf(" %s", Fingerprint(key).c_str());
    std::printf("\n");
  };
  role("root", list.rootKeys, list.rootThreshold);
  role("release", list.releaseKeys, list.releaseThreshold);
  std::printf("keys:   %-9s %s\n", "timestamp", Fingerprint(list.timestampKey).c_str());
}

}  // namespace

// Builds the next list from the previous one, applies the options, signs it and has
// KeyList::ReadAfter accept the text before anything is written. Only "init" and "revoke" are
// tested by name; any other action runs as a rotation.
void RunKeys(const KeysOptions& o) {
  if (o.rootKeys.empty()) throw PublishError("keys " + o.action + ": --root-key is needed (the root private key signs the list)");
  if (o.expiresInDays < 1 || o.expiresInDays > 3650)
    throw PublishError("--expires-in " + std::to_string(o.expiresInDays) + ": give 1 to 3650 days");
  std::vector<std::string> signers;
  for (const fs::path& file : o.rootKeys) signers.push_back(ReadKey("--root-key", file, KeyRole::Root, KeyKind::Private));
  const ServerKeyLists lists = ReadServerKeyLists(o.server);
  const fs::path folder = o.server / Format::VersionRoot / Format::KeysFolder;

  // A placeholder: both branches below replace it before it is used.
  KeyList previous = KeyList::Pinned("");
  KeyList next;
  if (o.action == "init") {
    if (lists.newest())
      throw PublishError(folder.string() + " holds key list " + std::to_string(lists.newest()->number) +
                         " already: use keys rotate or keys revoke");
    if (o.releasePubs.empty()) throw PublishError("keys init: --release-pub is needed");
    if (!o.timestampPub) throw PublishError("keys init: --timestamp-pub is needed");
    // The first list follows the key config.bytes pins: the first --root-key's.
    previous = KeyList::Pinned(Engine::Ed25519PublicKey(signers.front()));
    next.rootKeys = {};
    for (const std::string& key : signers) next.rootKeys.push_back(Engine::Ed25519PublicKey(key));
    // The signers' public halves are already in the list, so a --root-pub that names one of them
    // again is skipped instead of being added twice.
    for (const std::string& key : PublicKeysOf("--root-pub", o.rootPubs, KeyRole::Root))
      if (std::find(next.rootKeys.begin(), next.rootKeys.end(), key) == next.rootKeys.end()) next.rootKeys.push_back(key);
  } else {
    if (!lists.newest())
      throw PublishError(folder.string() + " holds no key list: keys init makes the first");
    previous = *lists.newest();
    // Starting from a copy carries over whatever no option changes: keys, thresholds and the
    // timestamp key.
    next = previous;
    // For a rotation the given public keys replace the whole set. A root key that should stay must
    // be given again; --release-pub below works the same way.
    if (!o.rootPubs.empty()) next.rootKeys = PublicKeysOf("--root-pub", o.rootPubs, KeyRole::Root);
  }
  next.format = KeyList::Format;
  // One step at a time, since ReadServerKeyLists refuses a gap in the numbers.
  next.number = previous.number + 1;
  next.expires = Now() + int64_t{o.expiresInDays} * SecondsPerDay;
  if (!o.releasePubs.empty()) next.releaseKeys = PublicKeysOf("--release-pub", o.releasePubs, KeyRole::Release);
  if (o.timestampPub) next.timestampKey = ReadKey("--timestamp-pub", *o.timestampPub, KeyRole::Timestamp, KeyKind::Public);
  // Runs after the replacements above, so the revoked key is also removed from a set just given
  // with --release-pub or --root-pub.
  if (o.action == "revoke") {
    if (!o.revoke) throw PublishError("keys revoke: --key PUBFILE names the key to revoke");
    const auto [role, revoked] = ReadAnyKey("--key", *o.revoke, KeyKind::Public);
    const std::string key = revoked;
    const std::string named = "--key " + o.revoke->string() + " (the " + std::string(RoleName(role)) + " key " +
                              Fingerprint(key) + ")";
    // Looks in the previous list, not in next, where a replacement may already have left the key
    // out.
    if (previous.RoleOf(key).empty()) throw PublishError(named + ": key list " + std::to_string(previous.number) + " does not name it");
    auto drop = [&key](std::vector<std::string>& keys) { keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end()); };
    // Removed from both lists whatever role its file states, because the key itself is what must
    // go.
    drop(next.rootKeys);
    drop(next.releaseKeys);
    // By now --timestamp-pub has been applied, so a new key passes; giving the revoked key again
    // as the replacement is still refused.
    if (next.timestampKey == key)
      throw PublishError(named + ": the timestamp key is replaced, not left out: give --timestamp-pub with the new one");
    if (next.releaseKeys.empty())
      throw PublishError(named + ": the list would name no release key: give --release-pub with the new one");
    if (next.rootKeys.empty())
      throw PublishError(named + ": the list would name no root key: give --root-pub with the new one");
  }
  if (o.rootThreshold) next.rootThreshold = *o.rootThreshold;
  if (o.releaseThreshold) next.releaseThreshold = *o.releaseThreshold;
  // Brings an inherited threshold down to the keys that are left: revoking one of two release keys
  // with a threshold of 2 gives 1. Without this the list would ask for more signatures than it has
  // keys.
  next.rootThreshold = std::min<int32_t>(next.rootThreshold, static_cast<int32_t>(next.rootKeys.size()));
  next.releaseThreshold = std::min<int32_t>(next.releaseThreshold, static_cast<int32_t>(next.releaseKeys.size()));
  // A threshold the user asked for is not lowered silently. --root-threshold 3 with two root keys
  // becomes 2 above, differs from the request and is refused.
  if (o.rootThreshold && *o.rootThreshold != next.rootThreshold)
    throw PublishError("--root-threshold " + std::to_string(*o.rootThreshold) + ": the list names " +
                       std::to_string(next.rootKeys.size()) + " root key(s)");
  if (o.releaseThreshold && *o.releaseThreshold != next.releaseThreshold)
    throw PublishError("--release-threshold " + std::to_string(*o.releaseThreshold) + ": the list names " +
                       std::to_string(next.releaseKeys.size()) + " release key(s)");

  const std::string text = next.Signed(signers);
  // The launcher's own check: what it would refuse is not published.
  std::string why;
  // Reads back the exact text that will be written, as a launcher holding the previous list would.
  // A list with too few root signatures ends here.
  if (!KeyList::ReadAfter(previous, text, &why))
    throw PublishError("keys " + o.action + ": " + why + " (give the root private keys that must sign it with --root-key)");
  // Created only after the list is accepted, so a refused run leaves no empty folder or file on
  // the server.
  fs::create_directories(folder);
  const fs::path file = folder / (std::to_string(next.number) + ".json");
  Engine::WriteFileAtomic(file.string(), text, true);
  PrintList(next, file);
  std::printf("keys: launchers take it once the timestamps name it: run orvane-publish refresh --timestamp-key "
              "(the key list's timestamp key)\n");
}

void RunRefresh(const RefreshOptions& o) {
  // The upper limit of 744 hours is 24 * 31.
  if (o.lifetimeHours < 1 || o.lifetimeHours > 24 * 31)
    throw PublishError("--lifetime " + std::to_string(o.lifetimeHours) + ": give 1 to 744 hours");
  const std::string key = ReadKey("--timestamp-key", o.timestampKey, KeyRole::Timestamp, KeyKind::Private);
  const ServerKeyLists lists = ReadServerKeyLists(o.server);
  const KeyList* newest = lists.newest();
  if (!newest) throw PublishError(o.server.string() + ": no key list (orvane-publish keys init makes the first)");
  // Compared with the newest list only, so after a rotation of the timestamp key the old private
  // key no longer works here.
  if (Engine::Ed25519PublicKey(key) != newest->timestampKey)
    throw PublishError("--timestamp-key " + o.timestampKey.string() + ": not the timestamp key of key list " +
                       std::to_string(newest->number) + "; launchers would refuse what it signs");
  std::vector<std::string> platforms = o.platforms;
  if (platforms.empty()) {
    std::error_code ec;
    // A root folder that cannot be read gives an empty walk instead of an exception, and the test
    // for no platforms below reports it.
    for (const auto& entry : fs::directory_iterator(o.server / Format::VersionRoot, ec))
      if (entry.is_directory() && PathUtil::PlatformOfName(entry.path().filename().string()) &&
          fs::exists(entry.path() / Format::VersionListFile))
        platforms.push_back(entry.path().filename().string());
    // Directory order is not defined; sorting makes the order of the work and its output the same
    // on every run.
    std::sort(platforms.begin(), platforms.end());
    if (platforms.empty()) throw PublishError(o.server.string() + ": no platform folder with a version.txt");
  }
  for (const std::string& platform : platforms) {
    // Names from --platform have not been checked yet. This must come before the name becomes part
    // of a folder path.
    CheckPlatform("--platform", platform);
    const fs::path folder = o.server / Format::PlatformFolder(platform);
    // Platforms are signed one after another, so if one fails, those before it keep their new
    // timestamps. The returned time may be later than the clock, and the expiry printed below is
    // computed from it to match the file.
    const int64_t issued = WriteTimestamp(folder, platform, newest->number, key, int64_t{o.lifetimeHours} * 3600);
    std::printf("refresh: %s: timestamp of key list %lld, expires %s\n", (folder / Format::TimestampFile).c_str(),
                static_cast<long long>(newest->number),
                ReleaseFormat::ReadableTime(issued + int64_t{o.lifetimeHours} * 3600).c_str());
  }
}

}  // namespace Orvane::Publish
