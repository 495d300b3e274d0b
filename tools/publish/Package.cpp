// package: the package data folder an app ships with.
//
//   config.bytes     AppConfig JSON: channel, version, updateUrls, rootKey (--root-pub) or
//                    releaseKey (--release-pub), openLog (false
//                    unless --open-log), gameParam, connectServer, appVersionUrl ("" unless
//                    given), and "allowUnsignedUpdates": true only with --allow-unsigned
//   FileInfos.txt    [{"path":"","pathName":"config.bytes"},{"path":"","pathName":"versions.csv"}]:
//                    what the first start copies into the persistent data folder
//   versions.csv     the package's own manifest of version V: the four code bundles (unsigned; the
//                    launcher trusts its package)
//   hotupdatedll, mscorlibdll, systemdll, systemcoredll    as in a release
//   uigamestart      the start-screen bundle
//   startLogo.png, startBg.png                              the start screen's pictures
//
// With --apk FILE the same files go into one APK-shaped archive, under assets/ (Apk.h).

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/data/JsonRecord.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/PathAndName.h"
#include "launcher/config/ReleaseFormat.h"
#include "tools/publish/Apk.h"
#include "tools/publish/CodeBundles.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/StartScreen.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

std::vector<uint8_t> Picture(const std::optional<fs::path>& folder, const char* name) {
  if (!folder) return name == std::string(Format::StartBackground) ? GeneratedBackground() : GeneratedLogo();
  const fs::path file = *folder / name;
  std::vector<uint8_t> bytes = ReadInput("--pictures", file);
  if (!IsPicture(bytes)) throw PublishError("--pictures " + file.string() + ": not a PNG or JPEG picture");
  return bytes;
}

std::string ConfigText(const PackageOptions& options, const std::string& releaseKey, const std::string& rootKey) {
  AppConfig config;
  config.channel = options.channel;
  config.version = options.version;
  config.updateUrls = options.updateUrls;
  config.releaseKey = releaseKey;
  config.rootKey = rootKey;
  config.allowUnsignedUpdates = options.allowUnsigned;
  config.openLog = options.openLog;
  config.gameParam = options.gameParam;
  config.connectServer = options.connectServer;
  config.appVersionUrl = options.appVersionUrl;
  config.codeUpdates = !options.noCodeUpdates;
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(Engine::ToJson(config));
  if (config.codeUpdates) document.erase("codeUpdates");
  if (!options.allowUnsigned) document.erase("allowUnsignedUpdates");
  // One key form: the pinned root (its key lists name the release keys), or the release key alone.
  document.erase(rootKey.empty() ? "rootKey" : "releaseKey");
  return document.dump(2) + "\n";
}

std::string FileInfosText(const std::vector<PathAndName>& entries) {
  for (const PathAndName& entry : entries) {
    if (!IsSafeContentPath(entry.pathName) || (!entry.path.empty() && !IsSafeContentPath(entry.path)))
      throw PublishError("FileInfos.txt: refused entry \"" + entry.pathName + "\"");
  }
  return Engine::ToJson(entries) + "\n";
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

void RunPackage(const PackageOptions& options) {
  CheckPlatform("--platform", options.platform);
  CheckVersion("--version", options.version);
  if (options.updateUrls.empty()) throw PublishError("--update-url: at least one is needed");
  for (const std::string& url : options.updateUrls) CheckUpdateUrl("--update-url", url);
  if (!options.appVersionUrl.empty()) CheckUpdateUrl("--app-version-url", options.appVersionUrl);
  std::vector<uint8_t> module = ReadInput("--module", options.module);
  CheckModuleFor(options.platform, "--module", options.module, module);
  if (options.releasePub.empty() == options.rootPub.empty())
    throw PublishError("package: give --root-pub (the root key, which key lists name the release keys under) or "
                       "--release-pub (the release key alone, which cannot change without an app update)");
  const std::string releaseKey =
      options.releasePub.empty() ? "" : ReadKey("--release-pub", options.releasePub, KeyRole::Release, KeyKind::Public);
  const std::string rootKey =
      options.rootPub.empty() ? "" : ReadKey("--root-pub", options.rootPub, KeyRole::Root, KeyKind::Public);

  std::vector<PublishedFile> files = MakeCodeBundles(module);
  const VersionInfo manifest = MakeManifest(options.version, files);
  files.push_back({Format::StartScreenBundle, MakeStartScreenBundle(options.startScreen)});
  files.push_back({Format::StartLogo, Picture(options.pictures, Format::StartLogo)});
  files.push_back({Format::StartBackground, Picture(options.pictures, Format::StartBackground)});
  // The files the launcher reads first come last, once everything they describe is in place.
  files.push_back({Format::ManifestFile, Bytes(ManifestText(manifest))});
  files.push_back({Format::ConfigFile, Bytes(ConfigText(options, releaseKey, rootKey))});
  files.push_back({Format::FirstStartList,
                   Bytes(FileInfosText({{"", Format::ConfigFile}, {"", Format::ManifestFile}}))});

  if (!options.apk.empty()) {
    // The code bundles are stored as they are, as phones keep native code; the rest compressed.
    std::set<std::string> stored{Format::ModuleBundle};
    for (const Format::MetadataImage& entry : Format::MetadataImages) stored.insert(entry.bundle);
    WriteApk(options.apk, files, stored);
  } else {
    MakeFolder("--out", options.out);
    WriteFiles(options.out, files, false);
  }

  std::printf("package: %s %s for channel %d -> %s\n", options.platform.c_str(), options.version.c_str(),
              options.channel, (options.apk.empty() ? options.out : options.apk).c_str());
  for (const auto& file : files) std::printf("package:   %-16s %8zu bytes\n", file.path.c_str(), file.bytes.size());
  std::printf("package: update servers:");
  for (const std::string& url : options.updateUrls) std::printf(" %s", url.c_str());
  std::printf("%s\n", options.allowUnsigned ? " (unsigned manifests allowed)" : " (signed manifests only)");
}

}  // namespace Orvane::Publish
