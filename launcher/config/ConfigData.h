#pragma once
// The records that steer the launcher, read from JSON documents, and the build constants.
//
//   AppConfig            config.bytes, the build configuration (package or persistent folder)
//   InitConfig           the remote start-up document, published as initInfo
//   ChannelVersion       one entry of the server's version list "version.txt"
//   AppVersionConfig     an app-version document, for the code that takes over after launch
//   StartLauangeConfig   one start-up text in every language
//   BuildConfig, URLConfig, EUpdateError, EmailCryptType
//
// Text fields that a document gives as null read as "" (our strings have no null state).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/config/ReleaseFormat.h"

// The development update server the app talks to when config.bytes names none (loopback: a
// developer's own orvane-serve or nginx).
inline constexpr const char* DefaultUpdateServer = "http://127.0.0.1:8080/ClientUpdate";

struct ORVANE_API StartLauangeConfig {
  std::string key;                       // text key
  std::vector<std::string> contentList;  // the text per language; position 0 is language 1

  template <class M>
  void Map(M& m) {
    m("key", key);
    m("contentList", contentList);
  }
};

struct ORVANE_API AppConfig {
  int32_t channel = 0;        // distribution channel matched against the version list
  std::string version;        // -> resVersion
  std::string gameParam;      // -> GameParam
  std::string connectServer;  // -> connectServer
  std::string updateUrl;      // -> remoteUrl, unless updateUrls has entries
  bool openLog = false;
  std::string adJustToken;    // attribution-service app token
  bool isAdJustSandBox = false;
  std::string appsFlyerKey;   // second attribution service's key
  std::string appVersionUrl;
  std::vector<std::string> updateUrls{DefaultUpdateServer};  // update-server base URLs, tried in order
  // Ed25519 public key (base64) that release manifests must be signed with, where no rootKey is
  // pinned (the single-key form: the key cannot change without an app update; warned at start).
  std::string releaseKey;
  // Ed25519 public root key (base64, keygen --role root's root.pub) that signs the server's key
  // lists, which name the release and timestamp keys (KeyList.h). Pinned: releaseKey is not used.
  std::string rootKey;
  // Development servers only: accept manifests without a valid signature (warned at every start).
  bool allowUnsignedUpdates = false;
  // Seconds the whole update check may take (version list, statement, manifest and their retries);
  // then the local module runs. Values below 1 count as 1.
  static constexpr int32_t DefaultUpdateCheckSeconds = 60;
  int32_t updateCheckSeconds = DefaultUpdateCheckSeconds;
  // false: the package's module (and metadata bundles) always run and none is downloaded, for
  // store builds whose rules forbid downloading executable code; releases still bring content.
  bool codeUpdates = true;

  template <class M>
  void Map(M& m) {
    m("channel", channel);
    m("version", version);
    m("gameParam", gameParam);
    m("connectServer", connectServer);
    m("updateUrl", updateUrl);
    m("openLog", openLog);
    m("adJustToken", adJustToken);
    m("isAdJustSandBox", isAdJustSandBox);
    m("appsFlyerKey", appsFlyerKey);
    m("appVersionUrl", appVersionUrl);
    m("updateUrls", updateUrls);
    m("releaseKey", releaseKey);
    m("rootKey", rootKey);
    m("allowUnsignedUpdates", allowUnsignedUpdates);
    m("updateCheckSeconds", updateCheckSeconds);
    m("codeUpdates", codeUpdates);
  }
};

struct ORVANE_API InitConfig {
  std::string logo;       // logo image reference
  std::string bg;         // background image reference
  std::string videoUrl;
  int32_t lauangeId = 0;  // language number
  std::vector<StartLauangeConfig> lauangeConfig;

  template <class M>
  void Map(M& m) {
    m("logo", logo);
    m("bg", bg);
    m("videoUrl", videoUrl);
    m("lauangeId", lauangeId);
    m("lauangeConfig", lauangeConfig);
  }
};

struct ORVANE_API ChannelVersion {
  int32_t channel = 0;  // distribution channel the entry is for
  std::string version;  // latest version for that channel; also its server folder

  template <class M>
  void Map(M& m) {
    m("channel", channel);
    m("version", version);
  }
};

struct ORVANE_API AppVersionConfig {
  std::string version;
  bool forceUpdate = false;
  std::string url;
  std::string content;

  template <class M>
  void Map(M& m) {
    m("version", version);
    m("forceUpdate", forceUpdate);
    m("url", url);
    m("content", content);
  }
};

class ORVANE_API BuildConfig {
 public:
  static constexpr const char* versionFileName = Orvane::ReleaseFormat::ManifestFile;
  static constexpr const char* configFileName = Orvane::ReleaseFormat::ConfigFile;
  static constexpr const char* bgName = Orvane::ReleaseFormat::StartBackground;
};

class ORVANE_API URLConfig final {
 public:
  static constexpr const char* versionUrl = "";
  static constexpr const char* cdnUrl = "";
  // Where bundles are staged on a Windows build machine.
  static constexpr const char* cdnTemPath = "C:\\OrvaneBuild\\AssetBundles\\";
  // A development update server (loopback), ending in "/".
  static constexpr const char* updateUrl = "http://127.0.0.1:8080/";
  std::string channel() const { return "10000"; }
};

enum class EUpdateError : int32_t {
  None = 0,
  ReadLocalVersionError = 1,
  HttpUrlError = 2,
  NetError = 3,
  MD5Error = 4,
  JosonError = 5,
};

enum class EmailCryptType : int32_t {
  EmailCryptTypeNone = 0,
  EmailCryptTypeSHA256 = 1,
};
