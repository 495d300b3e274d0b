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

// keygen --out DIR [--force]
struct KeygenOptions {
  std::filesystem::path out;  // folder; created when missing
  bool force = false;         // replace existing key files
};
// Writes DIR/release.key (private key, mode 0600) and DIR/release.pub (public key), each as its
// kind line (Inputs.h KindLine) and the base64 key, one line each. Refuses when either exists,
// unless force.
void RunKeygen(const KeygenOptions& options);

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
//         [--files DIR] [--init PATH.json] [--expires-in DAYS]
// See Release.cpp for the tree it writes and the checks of earlier releases.
struct ReleaseOptions {
  std::filesystem::path server;
  std::string platform;
  int32_t channel = 0;
  std::string version;
  std::filesystem::path module;
  std::filesystem::path key;
  std::optional<std::filesystem::path> files;
  std::optional<std::filesystem::path> init;
  int32_t expiresInDays = 30;  // days from the release time until launchers refuse the release;
                               // MinExpiresInDays to MaxExpiresInDays
};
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
  std::filesystem::path releasePub;
  std::vector<std::string> updateUrls;
  bool allowUnsigned = false;
  std::optional<std::filesystem::path> startScreen;
  std::optional<std::filesystem::path> pictures;
  bool openLog = false;       // config.bytes "openLog": the module's logging switch
  std::string gameParam;      // config.bytes "gameParam", free text for the module
  std::string connectServer;  // config.bytes "connectServer", the game server's address
  std::string appVersionUrl;  // config.bytes "appVersionUrl", where the module finds the app-version document
};
void RunPackage(const PackageOptions& options);

// verify SERVER --release-pub FILE
struct VerifyOptions {
  std::filesystem::path server;      // root of the server tree
  std::filesystem::path releasePub;  // the public release key the statements must check against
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
