// orvane-publish: release keys, asset bundles, signed releases on the update-server tree, and the
// package data folder an app ships with.
//
//   orvane-publish keygen  --out DIR [--force]
//   orvane-publish bundle  --out FILE [--text NAME=PATH]... [--texture NAME=PATH]... [--template NAME=PATH.json]...
//   orvane-publish release --server DIR --platform NAME --channel N --version V --module PATH.so
//                          --key release.key [--files DIR] [--init PATH.json] [--expires-in DAYS]
//   orvane-publish package --out DIR --platform NAME --channel N --version V --module PATH.so
//                          --release-pub release.pub --update-url URL [--update-url URL]...
//                          [--allow-unsigned] [--start-screen DIR] [--pictures DIR] [--open-log]
//                          [--game-param TEXT] [--connect-server ADDRESS] [--app-version-url URL]
//   orvane-publish verify  SERVER --release-pub release.pub
//   orvane-publish inspect BUNDLE
//
// Exit codes (kExitCodes, the --help footer): 0 done; 1 a fault in the input or a file that could
// not be written (the message names it); CLI11's codes for a bad command line. Error lines start
// with "orvane-publish: ".

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

#include "engine/platform/Log.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/Commands.h"
#include "tools/publish/PublishError.h"

using namespace Orvane::Publish;

namespace {

// Repeated NAME=PATH options, one value per use.
CLI::Option* AddRepeated(CLI::App& command, const std::string& name, std::vector<std::string>& values,
                         const std::string& help) {
  return command.add_option(name, values, help)->type_name("NAME=PATH")->expected(1)->take_all()->allow_extra_args(false);
}

void AddVersionOptions(CLI::App& command, std::string& platform, int32_t& channel, std::string& version) {
  command.add_option("--platform", platform, "platform folder on the server: " + Orvane::PathUtil::PlatformNameList())
      ->required();
  command.add_option("--channel", channel, "distribution channel (32-bit integer)")->required();
  command.add_option("--version", version, "version text: letters, digits, '.', '_', '-', '+'")->required();
}

// The --help footer of the tool and of each command: every code main returns.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    done\n"
    "  1    a fault in the input, or a file that could not be read or written (the message names it)\n"
    "  1xx  a bad command line: 104 a value of the wrong type (--channel not a 32-bit integer),\n"
    "       106 no command or a required option missing, 109 an unexpected argument,\n"
    "       114 an option without its value";

}  // namespace

int main(int argc, char** argv) {
  // Engine warnings (template writer, images) still reach stderr; information lines do not.
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);

  CLI::App app{"orvane-publish: release keys, bundles, signed releases and package data folders"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "orvane-publish " ORVANE_VERSION);
  app.footer(kExitCodes);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("orvane-publish: ") + e.what() + " (see --help)\n";
  });

  KeygenOptions keygen;
  CLI::App* keygenCmd = app.add_subcommand(
      "keygen", "make an Ed25519 release key pair: DIR/release.key (private, mode 0600) and DIR/release.pub");
  keygenCmd->add_option("--out", keygen.out, "folder for the key files (created when missing)")->required();
  keygenCmd->add_flag("--force", keygen.force, "replace existing key files");

  BundleOptions bundle;
  std::vector<std::string> texts, textures, templates;
  CLI::App* bundleCmd = app.add_subcommand("bundle", "make one asset bundle from files (assets in command-line order)");
  bundleCmd->add_option("--out", bundle.out, "bundle file to write")->required();
  CLI::Option* textOpt = AddRepeated(*bundleCmd, "--text", texts, "text asset NAME holding the bytes of PATH");
  CLI::Option* textureOpt = AddRepeated(*bundleCmd, "--texture", textures, "texture asset NAME from a PNG or JPEG file");
  CLI::Option* templateOpt =
      AddRepeated(*bundleCmd, "--template", templates, "template asset NAME from a JSON scene-object tree");

  ReleaseOptions release;
  std::string releaseFiles, releaseInit;
  CLI::App* releaseCmd = app.add_subcommand(
      "release", "publish a version onto an update-server tree: bundles, signed versions.csv, version.txt");
  releaseCmd->add_option("--server", release.server, "root of the server tree (the update URL's folder)")->required();
  AddVersionOptions(*releaseCmd, release.platform, release.channel, release.version);
  releaseCmd->add_option("--module", release.module, "the hot-update module (shared library)")->required();
  releaseCmd->add_option("--key", release.key, "the private release key (keygen's release.key, its first line says so)")
      ->required();
  CLI::Option* filesOpt =
      releaseCmd->add_option("--files", releaseFiles, "folder of further content files (relative paths kept; a link must point to a file inside it, "
                                 "linked folders are skipped)");
  CLI::Option* initOpt = releaseCmd->add_option(
      "--init", releaseInit, "start-up document (InitConfig JSON) for init/config.txt; default: keep it, "
                             "or write a default when there is none");

  releaseCmd
      ->add_option("--expires-in", release.expiresInDays,
                   "days until launchers refuse this release unless a newer one replaces it (default 30, at most 365)")
      ->check(CLI::Range(MinExpiresInDays, MaxExpiresInDays));

  PackageOptions package;
  std::string startScreen, pictures;
  CLI::App* packageCmd = app.add_subcommand("package", "make the package data folder an app ships with");
  CLI::Option* packageOut = packageCmd->add_option("--out", package.out, "package data folder (created when missing)");
  CLI::Option* packageApk = packageCmd->add_option(
      "--apk", package.apk,
      "write the package as one APK-shaped archive instead: its assets/ folder holds the package data folder "
      "(code bundles stored uncompressed, as phones keep native code)");
  packageOut->excludes(packageApk);
  packageApk->excludes(packageOut);
  AddVersionOptions(*packageCmd, package.platform, package.channel, package.version);
  packageCmd->add_option("--module", package.module, "the hot-update module the package carries")->required();
  packageCmd->add_option("--release-pub", package.releasePub, "the public release key (keygen's release.pub)")
      ->required();
  packageCmd->add_option("--update-url", package.updateUrls, "update-server base URL, tried in order (repeatable)")
      ->required()
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
  packageCmd->add_flag("--allow-unsigned", package.allowUnsigned,
                       "development servers only: the launcher accepts unsigned manifests (warned at every start)");
  CLI::Option* startScreenOpt = packageCmd->add_option(
      "--start-screen", startScreen, "folder with uigamestart.json (template) and its pictures; default: built in");
  CLI::Option* picturesOpt = packageCmd->add_option(
      "--pictures", pictures, "folder with startLogo.png and startBg.png; default: generated pictures");
  packageCmd->add_flag("--open-log", package.openLog, "config.bytes \"openLog\": true (the module's logging switch; default false)");
  packageCmd->add_option("--game-param", package.gameParam, "config.bytes \"gameParam\": free text for the module");
  packageCmd->add_option("--connect-server", package.connectServer,
                         "config.bytes \"connectServer\": the game server's address, for the module");
  packageCmd->add_option("--app-version-url", package.appVersionUrl,
                         "config.bytes \"appVersionUrl\": where the module finds the app-version document (http:// or https://)");

  VerifyOptions verify;
  CLI::App* verifyCmd = app.add_subcommand(
      "verify", "check a server tree before it is uploaded: version lists, signed statements and their channels, "
                  "sizes and MD5s, no symbolic links");
  verifyCmd->add_option("SERVER", verify.server, "root of the server tree")->required();
  verifyCmd->add_option("--release-pub", verify.releasePub, "the public release key (keygen's release.pub)")
      ->required();

  InspectOptions inspect;
  CLI::App* inspectCmd =
      app.add_subcommand("inspect", "print a bundle's templates: objects, components and their editable fields");
  inspectCmd->add_option("BUNDLE", inspect.bundle, "bundle file to read")->required();

  for (CLI::App* command : {keygenCmd, bundleCmd, releaseCmd, packageCmd, verifyCmd, inspectCmd}) command->footer(kExitCodes);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*keygenCmd) {
      RunKeygen(keygen);
    } else if (*bundleCmd) {
      // Assets go into the bundle in the order they were given.
      std::map<const CLI::Option*, std::pair<BundleItem::Kind, std::vector<std::string>*>> kinds{
          {textOpt, {BundleItem::Kind::Text, &texts}},
          {textureOpt, {BundleItem::Kind::Texture, &textures}},
          {templateOpt, {BundleItem::Kind::Template, &templates}}};
      std::map<const CLI::Option*, size_t> used;
      for (const CLI::Option* option : bundleCmd->parse_order()) {
        auto it = kinds.find(option);
        if (it == kinds.end()) continue;
        size_t index = used[option]++;
        if (index < it->second.second->size()) bundle.items.push_back({it->second.first, (*it->second.second)[index]});
      }
      RunBundle(bundle);
    } else if (*releaseCmd) {
      if (*filesOpt) release.files = releaseFiles;
      if (*initOpt) release.init = releaseInit;
      RunRelease(release);
    } else if (*packageCmd) {
      if (!*packageOut && !*packageApk) throw PublishError("package: --out DIR or --apk FILE is needed");
      if (*startScreenOpt) package.startScreen = startScreen;
      if (*picturesOpt) package.pictures = pictures;
      RunPackage(package);
    } else if (*verifyCmd) {
      RunVerify(verify);
    } else if (*inspectCmd) {
      RunInspect(inspect);
    }
  } catch (const PublishError& e) {
    std::fprintf(stderr, "orvane-publish: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-publish: %s\n", e.what());
    return 1;
  }
  return 0;
}
