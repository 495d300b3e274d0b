#pragma once
// Key files and the server's key lists, for every orvane-publish command.
//
// A key file is a line that says its kind, then the base64 key (blank lines and white space
// around them ignored). Six kinds, one file name each (keygen --role ROLE writes ROLE.key and
// ROLE.pub):
//
//   release.key   # orvane release private key (Ed25519): keep it secret, never ship it
//   release.pub   # orvane release public key (Ed25519): goes into config.bytes as releaseKey
//   root.key      # orvane root private key (Ed25519): keep it offline, never ship it
//   root.pub      # orvane root public key (Ed25519): goes into config.bytes as rootKey
//   timestamp.key # orvane timestamp private key (Ed25519): for orvane-publish refresh, never ship it
//   timestamp.pub # orvane timestamp public key (Ed25519): named by the key list
//
// The keys look alike (32 raw bytes each), so a reader takes only the kind it asks for and names
// the file to give instead. A key file of an older keygen (the key alone) is refused with the
// line to put above it.
//
// The key lists (launcher/config/KeyList.h) lie in SERVER/version/keys/N.json; the timestamp
// statement of each platform in SERVER/version/PLATFORM/timestamp.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config/KeyList.h"

namespace Orvane::Publish {

enum class KeyRole { Release, Root, Timestamp };
enum class KeyKind { Private, Public };

// The line above a key of that role and kind.
std::string_view KindLine(KeyRole role, KeyKind kind);
std::string_view KindLine(KeyKind kind);  // of a release key
// "release.key", "root.pub", ...: the file keygen writes it into.
std::string KeyFileName(KeyRole role, KeyKind kind);
// "release", "root", "timestamp".
std::string_view RoleName(KeyRole role);

// The base64 key of a key file of that role and kind (see above for what is refused).
std::string ReadKey(std::string_view option, const std::filesystem::path& path, KeyRole role, KeyKind kind);
// ReadKey of a release key.
std::string ReadKeyText(std::string_view option, const std::filesystem::path& path, KeyKind kind);
// The role and base64 key of a key file of any role, of `kind`.
std::pair<KeyRole, std::string> ReadAnyKey(std::string_view option, const std::filesystem::path& path, KeyKind kind);

// The key file text of a key: its kind line, then the key.
std::string KeyFileText(KeyRole role, KeyKind kind, const std::string& key);

// The server's key lists, 1 to N, as its files hold them (read, their form checked, their
// signatures not: verify and keys check those). Empty when the server has none. A gap in the
// numbers, or a file that is not a key list, is a PublishError naming it.
struct ServerKeyLists {
  std::vector<KeyList> lists;      // in number order
  std::vector<std::string> texts;  // their files' texts
  const KeyList* newest() const { return lists.empty() ? nullptr : &lists.back(); }
};
ServerKeyLists ReadServerKeyLists(const std::filesystem::path& server);

// Writes the timestamp statement of one platform folder (SERVER/version/PLATFORM): the version
// list as version.txt holds it, the digest of every listed version's release statement, key
// list `keyList`, issued now (and after the timestamp it replaces), living `lifetimeSeconds`.
// Returns the statement's issue time.
int64_t WriteTimestamp(const std::filesystem::path& platformFolder, const std::string& platform, int64_t keyList,
                       const std::string& timestampPrivateKey, int64_t lifetimeSeconds);

// The private release keys a command signs with (--key, then the further ones), checked against
// the server's newest key list where it has one: each must be one of its release keys, and
// together they must meet its threshold.
std::vector<std::string> SigningKeys(const std::filesystem::path& server, const std::filesystem::path& key,
                                     const std::vector<std::filesystem::path>& moreKeys);

// For a command that changed a platform's version.txt or a release statement: with the
// timestamp key, the platform's timestamp is written again; without it, where the server has key
// lists, a note says that launchers pinning the root see the change once `refresh` runs.
void RefreshAfter(const std::filesystem::path& server, const std::string& platform,
                  const std::optional<std::filesystem::path>& timestampKey);

}  // namespace Orvane::Publish
