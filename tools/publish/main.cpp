// orvane-publish: release keys, asset bundles, signed releases on the update-server tree, and the
// package data folder an app ships with.
//
//   orvane-publish keygen  --out DIR [--role release|root|timestamp] [--force] | --print-pub KEY
//   orvane-publish keys    init | rotate | revoke --server DIR --root-key root.key ... (Commands.h)
//   orvane-publish refresh --server DIR --timestamp-key timestamp.key [--platform NAME]... [--lifetime HOURS]
//   orvane-publish bundle  --out FILE [--text NAME=PATH]... [--texture NAME=PATH]... [--template NAME=PATH.json]...
//   orvane-publish release --server DIR --platform NAME --channel N --version V --module PATH.so
//                          --key release.key [--files DIR] [--init PATH.json] [--expires-in DAYS]
//                          [--timestamp-key timestamp.key] [--notes TEXT] [--rollout P [--rollout-at D:P]... [--over O]]
//                          [--delta-from K | --no-deltas]
//   orvane-publish package --out DIR --platform NAME --channel N --version V --module PATH.so
//                          (--release-pub release.pub | --root-pub root.pub) --update-url URL [--update-url URL]...
//                          [--allow-unsigned] [--start-screen DIR] [--pictures DIR] [--open-log]
//                          [--game-param TEXT] [--connect-server ADDRESS] [--app-version-url URL]
//   orvane-publish verify  SERVER (--release-pub release.pub | --root-pub root.pub) [--json]
//   orvane-publish rollout V --percent P [--at D:P]... [--over O] | halt V | promote V [--as W [--channel N]]
//                          --server DIR --platform NAME --key release.key [--timestamp-key timestamp.key]
//   orvane-publish list    SERVER [--platform NAME]... [--json]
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
  // A vector option in CLI11 may take several words after one flag. Here each use takes one value,
  // and take_all gathers the values of repeated uses in order, so "--text a=x --text b=y" leaves
  // two entries. The text stays whole; nothing here splits it at the equals sign. The returned
  // option is needed by main to recover the order across different options.
  return command.add_option(name, values, help)->type_name("NAME=PATH")->expected(1)->take_all()->allow_extra_args(false);
}

// Shared by release and package. The options keep references to the arguments, which CLI11 writes
// during parse, so the caller's variables must outlive app.parse.
void AddVersionOptions(CLI::App& command, std::string& platform, int32_t& channel, std::string& version) {
  // The name list is help text only. No check is attached, so the parser passes any platform name
  // on to the command.
  command.add_option("--platform", platform, "platform folder on the server: " + Orvane::PathUtil::PlatformNameList())
      ->required();
  // Binding to an int32_t makes the parser enforce the range: 3000000000 does not fit, so it ends
  // as a value of the wrong type, code 104, before a command runs.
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

// Works in three stages. It first binds each command's options to local option structs and helper
// variables, then parses, then moves the helpers into the struct of the chosen command and calls
// its Run function. An option left out does not touch its variable, so the struct's own initial
// value stands. Bad command lines return from the parse stage with CLI11's code; exceptions from
// the Run stage become exit code 1.
int main(int argc, char** argv) {
  // Engine warnings (template writer, images) still reach stderr; information lines do not.
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);

  CLI::App app{"orvane-publish: release keys, bundles, signed releases and package data folders"};
  // Exactly one command must be given. The dispatch chain below relies on this, as it runs the
  // first command it finds set and ends.
  app.require_subcommand(1);
  // This is the tool's own version flag, used before any command. The --version of release and
  // package is a separate option of those commands that takes a value. ORVANE_VERSION must be a
  // string literal, since it is joined to the text by the compiler.
  app.set_version_flag("--version", "orvane-publish " ORVANE_VERSION);
  app.footer(kExitCodes);
  // Used by app.exit for bad command lines, so that they carry the same prefix as the errors
  // printed by the handlers at the end of main. Help and version requests do not pass through it.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("orvane-publish: ") + e.what() + " (see --help)\n";
  });

  KeygenOptions keygen;
  // Held apart from keygen so that keygen.printPub is assigned only when the option was really
  // given.
  std::string printPub;
  CLI::App* keygenCmd = app.add_subcommand(
      "keygen", "make an Ed25519 key pair: DIR/ROLE.key (private, mode 0600) and DIR/ROLE.pub, each with its kind line");
  CLI::Option* keygenOut = keygenCmd->add_option("--out", keygen.out, "folder for the key files (created when missing)");
  keygenCmd->add_option("--role", keygen.role,
                        "release (signs releases; the default), root (signs key lists; kept offline) or timestamp "
                        "(signs the timestamp; online)")
      ->capture_default_str();
  keygenCmd->add_flag("--force", keygen.force, "replace existing key files");
  CLI::Option* printPubOpt =
      keygenCmd->add_option("--print-pub", printPub, "print the public key file of this private key file (any role)");
  // Printing a public key and writing a new pair are separate jobs, so giving both options is a
  // command-line error. Neither is marked required, so a keygen with neither still parses and is
  // handed to RunKeygen as it is.
  printPubOpt->excludes(keygenOut);

  // keys init | rotate | revoke: the server's key lists.
  KeysOptions keys;
  // Plain strings collect the repeated options during parsing; the dispatch below converts them
  // one by one into the lists in keys.
  std::vector<std::string> rootKeys, rootPubs, releasePubs;
  std::string timestampPub, revokeKey;
  CLI::App* keysCmd = app.add_subcommand(
      "keys", "the server's key lists (version/keys/N.json), signed by the root key config.bytes pins (rootKey)");
  // One of the three actions must follow "keys". That lets the dispatch treat "neither init nor
  // rotate" as revoke.
  keysCmd->require_subcommand(1);
  CLI::App* keysInit = keysCmd->add_subcommand("init", "write key list 1: the root keys, release keys and timestamp key");
  CLI::App* keysRotate = keysCmd->add_subcommand(
      "rotate", "write the next key list with the keys given in place of the newest list's (release, timestamp or root keys)");
  CLI::App* keysRevoke = keysCmd->add_subcommand(
      "revoke", "write the next key list without one key (a stolen or retired one), with any replacement given");
  // Only revoke has this option, and it needs it. The loop below adds the options that all three
  // actions have in common.
  keysRevoke->add_option("--key", revokeKey, "the public key file of the key to revoke (any role)")->required();
  // Each action gets its own option objects, but all of them write to the same variables. This
  // works because only one action can be chosen in a run. A default set on one of these variables
  // would therefore apply to all three.
  for (CLI::App* command : {keysInit, keysRotate, keysRevoke}) {
    command->add_option("--server", keys.server, "root of the server tree")->required();
    command->add_option("--root-key", rootKeys,
                        "a root private key that signs the list (repeatable: the previous list's threshold of them and "
                        "the new list's)")
        ->required()
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false);
    // Only the help wording differs between the actions. When the option is absent the list
    // reaches RunKeys empty, and choosing the keys to use instead is left to it.
    command->add_option("--root-pub", rootPubs,
                        command == keysInit ? "a further root key of the list (repeatable)"
                                            : "the new list's root keys (repeatable; default: the newest list's)")
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false);
    command->add_option("--release-pub", releasePubs, "a release key of the list (repeatable; rotate: in place of the newest list's)")
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false);
    command->add_option("--timestamp-pub", timestampPub, "the list's timestamp key (rotate: in place of the newest list's)");
    command->add_option("--root-threshold", keys.rootThreshold, "root keys that must sign the next list (default 1, or the newest list's)");
    command->add_option("--release-threshold", keys.releaseThreshold,
                        "release keys that must sign each release (default 1, or the newest list's)");
    // The range is checked while parsing, so 0 or 3651 is refused before any key is read or list
    // written.
    command->add_option("--expires-in", keys.expiresInDays, "days until launchers need a newer list (default 365)")
        ->check(CLI::Range(1, 3650));
  }

  RefreshOptions refresh;
  std::string refreshKey;
  CLI::App* refreshCmd = app.add_subcommand(
      "refresh", "sign each platform's timestamp statement again (version/PLATFORM/timestamp.json; run it from a timer)");
  refreshCmd->add_option("--server", refresh.server, "root of the server tree")->required();
  refreshCmd->add_option("--timestamp-key", refreshKey, "the timestamp private key the newest key list names")->required();
  // With no --platform the list stays empty, which stands for every platform, as the help says.
  refreshCmd->add_option("--platform", refresh.platforms, "a platform folder (repeatable; default: every one)")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
  // The upper limit of 744 hours is 31 days of 24 hours. A value outside 1 to 744 is refused at
  // parse time.
  refreshCmd->add_option("--lifetime", refresh.lifetimeHours, "hours launchers take it (default 24, at most 744)")
      ->check(CLI::Range(1, 744));

  BundleOptions bundle;
  std::vector<std::string> texts, textures, templates;
  CLI::App* bundleCmd = app.add_subcommand("bundle", "make one asset bundle from files (assets in command-line order)");
  bundleCmd->add_option("--out", bundle.out, "bundle file to write")->required();
  // The three option pointers are kept because each kind of asset collects in its own vector,
  // which loses the order between kinds. The dispatch compares these pointers with the parse order
  // to restore it.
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
  // Not required by the parser, because a --content-only release carries no module. Nothing here
  // ties the two options together; RunRelease receives the combination as given.
  releaseCmd->add_option("--module", release.module, "the hot-update module (shared library)");
  releaseCmd->add_flag("--content-only", release.contentOnly,
                       "a release without a module: the files of --files alone, for channels whose launchers download "
                       "no code (config.bytes \"codeUpdates\": false)");
  std::vector<std::string> releaseKeys;
  std::string releaseTimestampKey;
  // Being required, this guarantees at least one entry in releaseKeys, which the call to front()
  // in the dispatch depends on.
  releaseCmd->add_option("--key", releaseKeys,
                         "the private release key (keygen's release.key, its first line says so); repeat it where the "
                         "key list needs several to sign")
      ->required()
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
  CLI::Option* releaseTimestampOpt = releaseCmd->add_option(
      "--timestamp-key", releaseTimestampKey,
      "sign the platform's timestamp again afterwards (where the server has key lists), as refresh does");
  CLI::Option* filesOpt =
      releaseCmd->add_option("--files", releaseFiles, "folder of further content files (relative paths kept; a link must point to a file inside it, "
                                 "linked folders are skipped)");
  CLI::Option* initOpt = releaseCmd->add_option(
      "--init", releaseInit, "start-up document (InitConfig JSON) for init/config.txt; default: keep it, "
                             "or write a default when there is none");

  // The limits come from shared constants, used again by promote, while the help spells its
  // numbers out. A change to the constants needs the same change in the text.
  releaseCmd
      ->add_option("--expires-in", release.expiresInDays,
                   "days until launchers that pin the release key alone refuse this release unless a newer one "
                   "replaces it (default 30, at most 365); under key lists the timestamp keeps releases fresh")
      ->check(CLI::Range(MinExpiresInDays, MaxExpiresInDays));
  // A value of 0 still differs from --no-deltas: it drops the patches but keeps the compressed
  // copies, whereas --no-deltas drops both. The two options therefore exclude each other.
  CLI::Option* deltaFromOpt =
      releaseCmd
          ->add_option("--delta-from", release.deltaFrom,
                       "patches to each changed file from the same path in the last K releases of version.txt "
                       "(default 3; 0: none, the compressed copies only); a patch is kept when it is smaller than "
                       "half the compressed copy")
          ->check(CLI::Range(0, MaxDeltaFrom));
  // Holds the negative form of the setting; the dispatch stores its inverse in release.deltas, so
  // leaving the flag out turns deltas on.
  bool noDeltas = false;
  CLI::Option* noDeltasOpt = releaseCmd->add_flag(
      "--no-deltas", noDeltas, "no delta folder: neither compressed copies nor patches, the plain files only");
  noDeltasOpt->excludes(deltaFromOpt);

  releaseCmd->add_option("--notes", release.notes, "release notes, in the signed statement and published to the module");
  RolloutPlan releaseRollout;
  // The option pointer is kept because the percentage cannot show whether a rollout was asked for:
  // 0 is a valid share. The dispatch copies the plan into release only when this option was used.
  CLI::Option* releaseRolloutOpt = releaseCmd->add_option(
      "--rollout", releaseRollout.percent,
      "publish into a staged rollout: the share of installs (0 to 100) that take it; the others keep the channel's "
      "current release")->check(CLI::Range(0, 100));
  // Meaningful only beside --rollout, so using it alone is a command-line error. Each step, such
  // as 1d:10, is kept as text here and is not parsed or checked against the other steps.
  releaseCmd->add_option("--rollout-at", releaseRollout.steps, "a later share, DURATION:PERCENT from now (1d:10, 12h:50; repeatable)")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false)
      ->needs(releaseRolloutOpt);
  releaseCmd->add_option("--over", releaseRollout.over, "the release the rollout rolls out over (default: the channel's current)")
      ->needs(releaseRolloutOpt);

  // rollout | halt | promote: re-signed statements (and promote --as: a new version of old content).
  RolloutOptions rolloutOpts;
  std::vector<std::string> rolloutKeys;
  // These strings wait for the dispatch, which sets the matching fields of rolloutOpts only when a
  // value was given.
  std::string rolloutTimestampKey, promoteAs, promoteNotes;
  CLI::App* rolloutCmd = app.add_subcommand(
      "rollout", "offer a published version to a share of installs (its statement re-signed in place); the others "
                 "keep the release it rolls out over");
  CLI::App* haltCmd = app.add_subcommand(
      "halt", "stop a staged rollout: every install that took the version goes back to the release it rolls out over");
  CLI::App* promoteCmd = app.add_subcommand(
      "promote", "end a staged rollout (every install takes the version), or with --as publish a version's content as a "
                 "new version (for another channel with --channel): no module file needed, nothing cached rewritten");
  // The three commands share rolloutOpts and the key variables, as only one of them runs. What
  // differs is added after the loop: the share and its steps for rollout, and the new version's
  // settings for promote.
  for (CLI::App* command : {rolloutCmd, haltCmd, promoteCmd}) {
    // The name has no dashes, so CLI11 takes the version as a positional argument, as in "halt
    // 1.2.0 --server DIR".
    command->add_option("VERSION", rolloutOpts.version, "the published version")->required();
    command->add_option("--server", rolloutOpts.server, "root of the server tree")->required();
    command->add_option("--platform", rolloutOpts.platform, "platform folder on the server: " + Orvane::PathUtil::PlatformNameList())
        ->required();
    command->add_option("--key", rolloutKeys, "the private release key (repeat it where the key list needs several)")
        ->required()
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false);
    command->add_option("--timestamp-key", rolloutTimestampKey,
                        "sign the platform's timestamp again afterwards (where the server has key lists)");
  }
  // Required for rollout alone. With halt and promote no option writes to rolloutOpts.rollout, so
  // it keeps its initial state and the action text tells RunRollout what to do.
  rolloutCmd->add_option("--percent", rolloutOpts.rollout.percent, "the share of installs (0 to 100) that take it now")
      ->required()
      ->check(CLI::Range(0, 100));
  rolloutCmd->add_option("--at", rolloutOpts.rollout.steps, "a later share, DURATION:PERCENT from now (1d:10, 3d:100; repeatable)")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
  rolloutCmd->add_option("--over", rolloutOpts.rollout.over, "the release the others keep (default: its rollout's, or the channel's previous)");
  CLI::Option* promoteAsOpt = promoteCmd->add_option("--as", promoteAs, "publish the content as this new version");
  // Channel, notes and expiry describe the new version that --as creates. A plain promote makes no
  // new version, so each of them is refused without --as.
  promoteCmd->add_option("--channel", rolloutOpts.channel, "the new version's channel (default: the version's)")
                          ->needs(promoteAsOpt);
  // The pointer lets the dispatch tell a note given as empty text from no note at all; by the
  // help, only the latter takes over the old version's notes.
  CLI::Option* promoteNotesOpt = promoteCmd->add_option("--notes", promoteNotes, "the new version's notes (default: the version's)")
                        ->needs(promoteAsOpt);
  promoteCmd->add_option("--expires-in", rolloutOpts.expiresInDays, "as release's --expires-in, for the new version")
      ->needs(promoteAsOpt)
      ->check(CLI::Range(MinExpiresInDays, MaxExpiresInDays));

  ListOptions list;
  CLI::App* listCmd = app.add_subcommand(
      "list", "what a server tree offers: versions newest first, channels, rollouts, release times, expiries, notes");
  listCmd->add_option("SERVER", list.server, "root of the server tree")->required();
  listCmd->add_option("--platform", list.platforms, "a platform folder (repeatable; default: every one)")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
  listCmd->add_flag("--json", list.json, "print it as one JSON document");

  PackageOptions package;
  std::string startScreen, pictures;
  CLI::App* packageCmd = app.add_subcommand("package", "make the package data folder an app ships with");
  CLI::Option* packageOut = packageCmd->add_option("--out", package.out, "package data folder (created when missing)");
  CLI::Option* packageApk = packageCmd->add_option(
      "--apk", package.apk,
      "write the package as one APK-shaped archive instead: its assets/ folder holds the package data folder "
      "(code bundles stored uncompressed, as phones keep native code)");
  // The package goes either into a folder or into an archive. The parser can refuse both together,
  // but the rule that one of them must be present is checked in the dispatch.
  packageOut->excludes(packageApk);
  packageApk->excludes(packageOut);
  AddVersionOptions(*packageCmd, package.platform, package.channel, package.version);
  // Required here, unlike in release: even a package with --no-code-updates carries the module it
  // will run.
  packageCmd->add_option("--module", package.module, "the hot-update module the package carries")->required();
  CLI::Option* releasePubOpt = packageCmd->add_option(
      "--release-pub", package.releasePub,
      "the public release key (keygen's release.pub): the single-key form, which cannot change without an app update");
  CLI::Option* rootPubOpt = packageCmd->add_option(
      "--root-pub", package.rootPub, "the public root key (keygen --role root's root.pub) the key lists follow from");
  // A package pins one kind of key, either the release key itself or the root key that the key
  // lists follow from. Giving both is an error; giving neither passes the parser and is left to
  // RunPackage.
  releasePubOpt->excludes(rootPubOpt);
  rootPubOpt->excludes(releasePubOpt);
  // The order on the command line is kept in the vector and matters, since the addresses are tried
  // in that order.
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
  packageCmd->add_flag("--no-code-updates", package.noCodeUpdates,
                       "config.bytes \"codeUpdates\": false: the package's module always runs, releases bring content "
                       "only (store builds that may not download executable code)");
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
  // Unlike in package, the two key options do not exclude each other here, and neither is required
  // by the parser.
  verifyCmd->add_option("--release-pub", verify.releasePub, "the public release key (keygen's release.pub)");
  verifyCmd->add_option("--root-pub", verify.rootPub, "the public root key packages pin: the key lists, timestamps and "
                                                      "statements are checked under it");
  verifyCmd->add_flag("--json", verify.json, "print the report as one JSON document on stdout");

  InspectOptions inspect;
  CLI::App* inspectCmd =
      app.add_subcommand("inspect", "print a bundle's templates: objects, components and their editable fields");
  inspectCmd->add_option("BUNDLE", inspect.bundle, "bundle file to read")->required();

  // Help asked of a command prints that command's own footer, so the text is set on each one,
  // including the three actions below keys.
  for (CLI::App* command : {keygenCmd, keysCmd, keysInit, keysRotate, keysRevoke, refreshCmd, bundleCmd, releaseCmd,
                            rolloutCmd, haltCmd, promoteCmd, listCmd, packageCmd, verifyCmd, inspectCmd})
    command->footer(kExitCodes);

  // Parsing has its own try block because its failures carry CLI11's exit codes, while failures of
  // the commands return 1.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing a ParseError. For these exit prints the
    // requested text and returns 0; for real errors it prints the failure message and returns the
    // error's code.
    return app.exit(e);
  }

  try {
    // A command converts to true when it was given on the command line, and an option when it was
    // used at least once. The tests below rest on these two conversions.
    if (*keygenCmd) {
      if (*printPubOpt) keygen.printPub = printPub;
      RunKeygen(keygen);
    } else if (*keysCmd) {
      // The order of the tests does not matter, as exactly one action is set; the last case can
      // only be revoke.
      keys.action = *keysInit ? "init" : *keysRotate ? "rotate" : "revoke";
      for (const std::string& file : rootKeys) keys.rootKeys.emplace_back(file);
      for (const std::string& file : rootPubs) keys.rootPubs.emplace_back(file);
      for (const std::string& file : releasePubs) keys.releasePubs.emplace_back(file);
      // Three options, one for each action, write this string, so no single option pointer could
      // answer whether it was given. The text itself is tested instead.
      if (!timestampPub.empty()) keys.timestampPub = timestampPub;
      if (*keysRevoke) keys.revoke = revokeKey;
      RunKeys(keys);
    } else if (*refreshCmd) {
      refresh.timestampKey = refreshKey;
      RunRefresh(refresh);
    } else if (*bundleCmd) {
      // Assets go into the bundle in the order they were given.
      std::map<const CLI::Option*, std::pair<BundleItem::Kind, std::vector<std::string>*>> kinds{
          {textOpt, {BundleItem::Kind::Text, &texts}},
          {textureOpt, {BundleItem::Kind::Texture, &textures}},
          {templateOpt, {BundleItem::Kind::Template, &templates}}};
      // Counts how many values of each option were already taken. For "--text a=x --texture b=y
      // --text c=z" the parse order is text, texture, text, the indexes are 0, 0, 1, and the items
      // come out as a, b, c.
      std::map<const CLI::Option*, size_t> used;
      for (const CLI::Option* option : bundleCmd->parse_order()) {
        auto it = kinds.find(option);
        // The parse order also lists options that are not assets, such as --out; these are passed
        // over.
        if (it == kinds.end()) continue;
        // A new map entry starts at zero and the old count is returned before the increase. Entry
        // n of an option thus pairs with its value n, which holds because AddRepeated allows one
        // value per use.
        size_t index = used[option]++;
        // The bounds test keeps a count that runs past the collected values from reading outside
        // the vector.
        if (index < it->second.second->size()) bundle.items.push_back({it->second.first, (*it->second.second)[index]});
      }
      RunBundle(bundle);
    } else if (*releaseCmd) {
      if (*filesOpt) release.files = releaseFiles;
      if (*initOpt) release.init = releaseInit;
      // The first key has a field of its own and the others go to moreKeys, in command-line order:
      // with three --key options, one lands in key and two in moreKeys.
      release.key = releaseKeys.front();
      for (size_t i = 1; i < releaseKeys.size(); ++i) release.moreKeys.emplace_back(releaseKeys[i]);
      if (*releaseTimestampOpt) release.timestampKey = releaseTimestampKey;
      if (*releaseRolloutOpt) release.rollout = releaseRollout;
      release.deltas = !noDeltas;
      RunRelease(release);
    } else if (*rolloutCmd || *haltCmd || *promoteCmd) {
      rolloutOpts.action = *rolloutCmd ? "rollout" : *haltCmd ? "halt" : "promote";
      rolloutOpts.key = rolloutKeys.front();
      for (size_t i = 1; i < rolloutKeys.size(); ++i) rolloutOpts.moreKeys.emplace_back(rolloutKeys[i]);
      // Tested by its text for the same reason as the timestamp key of the keys actions: rollout,
      // halt and promote each have an option that writes it.
      if (!rolloutTimestampKey.empty()) rolloutOpts.timestampKey = rolloutTimestampKey;
      if (*promoteAsOpt) rolloutOpts.as = promoteAs;
      if (*promoteNotesOpt) rolloutOpts.notes = promoteNotes;
      RunRollout(rolloutOpts);
    } else if (*listCmd) {
      RunList(list);
    } else if (*packageCmd) {
      // Checked after parsing, so this mistake returns 1 through the handler below and not one of
      // CLI11's codes.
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
    // Catches what is not a PublishError, such as a filesystem or memory error from the standard
    // library, so that it too ends with a prefixed message and code 1 instead of terminating the
    // program.
    std::fprintf(stderr, "orvane-publish: %s\n", e.what());
    return 1;
  }
  // Reached when the chosen Run function returns normally. No result of a Run function is looked
  // at, so a command can report failure through the exit code only by throwing.
  return 0;
}
