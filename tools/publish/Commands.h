#pragma once
// The orvane-publish commands, one function each, called by main with what CLI11 parsed. Each
// throws PublishError for a fault in its input (the text names the option and the value) and
// lets file-system errors through (std::filesystem::filesystem_error names the path); main turns
// both into "orvane-publish: <text>" and exit code 1.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Publish {

// A staged rollout as a command line gives it: the share now, later shares after a time from now
// ("--at 1d:10", units d, h, m), and the release the others keep (default: the channel's newest
// before the one rolled out).
struct RolloutPlan {
  int32_t percent = 100;
  std::vector<std::string> steps;  // "DURATION:PERCENT"
  std::string over;                // "" for the default
};

// keygen --out DIR [--role release|root|timestamp] [--force] | keygen --print-pub KEY
struct KeygenOptions {
  std::filesystem::path out;  // folder; created when missing
  std::string role = "release";
  bool force = false;         // replace existing key files
  std::optional<std::filesystem::path> printPub;  // print the public key file of this private key instead
};
// Writes DIR/ROLE.key (private key, mode 0600) and DIR/ROLE.pub (public key), each as its kind
// line (Keys.h KindLine) and the base64 key, one line each. Refuses when either exists, unless
// force. With printPub: prints the public key file of that private key (any role) on stdout.
void RunKeygen(const KeygenOptions& options);

// keys init | rotate | revoke --server DIR --root-key root.key [--root-key K]... [--root-pub P]...
//      [--release-pub P]... [--timestamp-pub P] [--root-threshold N] [--release-threshold N]
//      [--expires-in DAYS] [--key PUBFILE (revoke)]
// Writes the server's next key list, version/keys/N.json (Keys.cpp).
struct KeysOptions {
  std::string action;                              // "init", "rotate" or "revoke"
  std::filesystem::path server;
  std::vector<std::filesystem::path> rootKeys;     // root private keys that sign the list
  std::vector<std::filesystem::path> rootPubs;     // the list's root keys (rotate: in place of the previous list's)
  std::vector<std::filesystem::path> releasePubs;  // the list's release keys (given: in place of the previous)
  std::optional<std::filesystem::path> timestampPub;
  std::optional<std::filesystem::path> revoke;     // revoke: the public key file to leave out
  std::optional<int32_t> rootThreshold;
  std::optional<int32_t> releaseThreshold;
  int32_t expiresInDays = 365;                     // the list's life from now
};
void RunKeys(const KeysOptions& options);

// rollout V --percent P [--at D:P]... [--over O] | halt V | promote V [--as W [--channel N]]
//   --server DIR --platform NAME --key release.key [--timestamp-key timestamp.key]
// rollout, halt and promote V re-sign V's statement in place: a share of installs, none (the
// others go back to the release it rolls out over), or all. promote V --as W publishes V's
// content as the new version W (for another channel with --channel), its rows pointing at the
// folders that hold the files already: nothing cached is rewritten.
struct RolloutOptions {
  std::string action;  // "rollout", "halt" or "promote"
  std::string version;
  std::filesystem::path server;
  std::string platform;
  std::filesystem::path key;
  std::vector<std::filesystem::path> moreKeys;
  std::optional<std::filesystem::path> timestampKey;
  RolloutPlan rollout;
  std::optional<std::string> as;        // promote: the new version
  std::optional<int32_t> channel;       // promote --as: its channel (default: V's)
  std::optional<std::string> notes;     // promote --as: its notes (default: V's)
  int32_t expiresInDays = 30;           // promote --as: as release's --expires-in
};
void RunRollout(const RolloutOptions& options);

// list SERVER [--platform NAME] [--json]: versions, channels, rollouts, release times and
// expiries in readable dates, the key list and the timestamps.
struct ListOptions {
  std::filesystem::path server;
  std::vector<std::string> platforms;  // empty: all
  bool json = false;
};
void RunList(const ListOptions& options);

// refresh --server DIR --timestamp-key timestamp.key [--platform NAME]... [--lifetime HOURS]
struct RefreshOptions {
  std::filesystem::path server;
  std::vector<std::string> platforms;  // empty: every platform folder with a version.txt
  std::filesystem::path timestampKey;
  int32_t lifetimeHours = 24;          // how long launchers take the timestamp (plus its clock skew)
};
// Signs each platform's timestamp statement again (run it from a timer, well within its life).
void RunRefresh(const RefreshOptions& options);

// bundle --out FILE [--text NAME=PATH]... [--texture NAME=PATH]... [--template NAME=PATH.json]...
struct BundleItem {
  enum class Kind { Text, Texture, Template } kind;
  std::string argument;  // "NAME=PATH" as given
};
struct BundleOptions {
  std::filesystem::path out;
  std::vector<BundleItem> items;  // in command-line order, which is the bundle's asset order
};
void RunBundle(const BundleOptions& options);

// release --server DIR --platform NAME --channel N --version V --module PATH.so --key release.key
//         [--files DIR] [--init PATH.json] [--expires-in DAYS] [--delta-from K | --no-deltas]
// See Release.cpp for the tree it writes and the checks of earlier releases.
struct ReleaseOptions {
  std::filesystem::path server;
  std::string platform;
  int32_t channel = 0;
  std::string version;
  std::filesystem::path module;
  std::filesystem::path key;
  std::vector<std::filesystem::path> moreKeys;  // further release keys, where the key list needs several
  std::optional<std::filesystem::path> files;
  std::optional<std::filesystem::path> init;
  int32_t expiresInDays = 30;  // days from the release time until launchers refuse the release;
                               // MinExpiresInDays to MaxExpiresInDays
  std::optional<std::filesystem::path> timestampKey;  // sign the platform's timestamp again afterwards
  std::string notes;                                  // the release notes, published to the module
  bool contentOnly = false;                           // no module: the files of --files alone
  std::optional<RolloutPlan> rollout;                 // published into a staged rollout
  bool deltas = true;          // make the delta folder (compressed copies, patches, their index)
  int32_t deltaFrom = 3;       // patches from this many earlier releases (Deltas.h); 0 to MaxDeltaFrom
};
// --delta-from at most: each earlier release is a patch per changed file to make and to keep.
inline constexpr int32_t MaxDeltaFrom = 16;
// A statement that lives for years would let a frozen server hold launchers on it that long.
inline constexpr int32_t MinExpiresInDays = 1;
inline constexpr int32_t MaxExpiresInDays = 365;
void RunRelease(const ReleaseOptions& options);

// package (--out DIR | --apk FILE) --platform NAME --channel N --version V --module PATH.so --release-pub FILE
//         --update-url URL [--update-url URL]... [--allow-unsigned] [--start-screen DIR] [--pictures DIR]
//         [--open-log] [--game-param TEXT] [--connect-server ADDRESS] [--app-version-url URL]
struct PackageOptions {
  std::filesystem::path out;  // the package data folder; or, with `apk` set, none
  std::filesystem::path apk;  // the APK-shaped archive to write instead (empty: a folder)
  std::string platform;
  int32_t channel = 0;
  std::string version;
  std::filesystem::path module;
  std::filesystem::path releasePub;  // the single-key form: config.bytes releaseKey
  std::filesystem::path rootPub;     // or the key hierarchy: config.bytes rootKey (one of the two)
  std::vector<std::string> updateUrls;
  bool allowUnsigned = false;
  std::optional<std::filesystem::path> startScreen;
  std::optional<std::filesystem::path> pictures;
  bool openLog = false;       // config.bytes "openLog": the module's logging switch
  std::string gameParam;      // config.bytes "gameParam", free text for the module
  std::string connectServer;  // config.bytes "connectServer", the game server's address
  std::string appVersionUrl;  // config.bytes "appVersionUrl", where the module finds the app-version document
  bool noCodeUpdates = false; // config.bytes "codeUpdates": false (store builds that may not download code)
};
void RunPackage(const PackageOptions& options);

// verify SERVER (--release-pub FILE | --root-pub FILE) [--json]
struct VerifyOptions {
  std::filesystem::path server;      // root of the server tree
  std::filesystem::path releasePub;  // the public release key the statements must check against
  std::filesystem::path rootPub;     // or the root key the key lists must follow from
  bool json = false;                 // the problems and counts as one JSON document on stdout
};
// Checks the tree as launchers will read it (see Verify.cpp); prints each problem naming its file
// and throws PublishError when there is any.
void RunVerify(const VerifyOptions& options);

// inspect BUNDLE
struct InspectOptions {
  std::filesystem::path bundle;
};
// Prints each template of the bundle: its objects (indented by depth), their components, and
// the fields the template sets that are editable properties ("name = JSON value"). Fields listed
// as hidden are left out; so are all fields of a component type this tool does not know.
void RunInspect(const InspectOptions& options);

}  // namespace Orvane::Publish
