// release: one version of the content on the update server tree.
//
//   SERVER/version/PLATFORM/version.txt           [{"channel":N,"version":"V"}, ...] newest first
//   SERVER/version/PLATFORM/init/config.txt       the start-up document (InitConfig)
//   SERVER/version/PLATFORM/V/hotupdatedll        module bundle (none with --content-only)
//   SERVER/version/PLATFORM/V/mscorlibdll ...     metadata bundles (none with --content-only)
//   SERVER/version/PLATFORM/V/<content files>     from --files, relative paths kept; a link in
//                                                 --files is taken as the file it points to when
//                                                 that is inside the folder, refused otherwise; a
//                                                 linked folder is skipped
//   SERVER/version/PLATFORM/V/versions.csv        manifest: line 1 V; rows path,md5,size,version
//   SERVER/version/PLATFORM/V/versions.csv.sig    the signed release statement of versions.csv
//                                                 (launcher/config/ReleaseStatement.h), which
//                                                 also names delta/index.json by its SHA-256
//   SERVER/version/PLATFORM/V/delta/...           the deltas (Deltas.h): compressed copies, patches
//                                                 from the last --delta-from releases, their
//                                                 index; none with --no-deltas
//
// Row versions are filled as VersionInfo::UpdateVersion does, against the platform's most recently
// published release still on the server (the first entry of version.txt whose folder holds a
// versions.csv, any channel): a row whose path and MD5 are unchanged keeps that release's row
// version, any other row gets V. Without a previous release every row gets V.
// The statement names the platform, --channel and V. Its release time is now, but always later
// than that of every release version.txt lists (so a launcher that took one of them takes this
// one), and it expires --expires-in days later. Only earlier statements that the release key
// signed count (the public key is derived from --key, or the newest key list names it); one more
// than a day past the clock stops the release (ServerTree.h).
// A version another channel's entry names is refused: a statement names one channel. A version
// already published is refused too: a published version folder never changes (caches keep it
// for good); publish a new version, or promote an existing one's content as one.
// The statement carries --notes, the soname of the SDK library the module links (ModuleAbi.h)
// and, with --rollout, a staged rollout over the channel's current release (Rollout.cpp).
// init/config.txt is written from --init, or a default when the file is missing; a release
// without --init leaves an existing one alone.
//
// The names and the tree are the release format's (launcher/config/ReleaseFormat.h), which the
// launcher reads them by.
//
// The version folder is built beside its place and swapped in whole, so a server never shows a
// half-written release, and version.txt names a version only once its folder is complete.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"
#include "engine/platform/AtomicFile.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/version/GloablVersionTool.h"
#include "tools/publish/CodeBundles.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Deltas.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/ModuleAbi.h"
#include "tools/publish/Rollout.h"
#include "tools/publish/ServerTree.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

// Names inside a version folder that content files may not take.
std::set<std::string> ReservedNames() {
  std::set<std::string> names{Format::ModuleBundle, Format::ManifestFile, Format::ManifestSignatureFile};
  for (const auto& [image, bundle] : Format::MetadataImages) names.insert(bundle);
  return names;
}

constexpr int64_t SecondsPerDay = 24 * 60 * 60;

// True when `path` (absolute, resolved) lies below `folder` (absolute, resolved).
bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// The file a link of --files stands for: its target when that resolves inside the folder.
// A link out of the folder would publish what lies beside it (a key, say).
fs::path LinkTarget(const fs::path& link, const fs::path& shown, const fs::path& folder) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  const fs::path resolved = fs::canonical(link, ec);
  if (ec)
    throw PublishError("--files " + shown.string() + ": a link to " + target.string() +
                       (ec == std::errc::no_such_file_or_directory ? ", which does not exist"
                                                                    : ", which cannot be followed (" + ec.message() + ")"));
  if (!IsInside(resolved, fs::canonical(folder)))
    throw PublishError("--files " + shown.string() + ": a link to " + target.string() + ", outside " + folder.string());
  return resolved;
}

void AddContentFiles(const fs::path& folder, std::vector<PublishedFile>& files) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw PublishError("--files " + folder.string() + ": no such folder");
  const std::set<std::string> reserved = ReservedNames();
  std::vector<PublishedFile> content;
  // Linked folders are not entered (the iterator follows none); each is named as skipped.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const bool link = entry.is_symlink();
    if (entry.is_directory()) {
      if (link) std::fprintf(stderr, "orvane-publish: note: --files %s: a link to a folder, skipped\n", entry.path().c_str());
      continue;
    }
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    if (!IsSafeContentPath(path))
      throw PublishError("--files " + folder.string() + ": refused path \"" + path +
                         "\" (paths must be relative, without \".\" or \"..\" parts, empty parts, backslashes or control characters)");
    const fs::path file = link ? LinkTarget(entry.path(), folder / path, folder) : entry.path();
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
      throw PublishError("--files " + (folder / path).string() + ": not a regular file");
    if (reserved.count(path) || path.starts_with(std::string(Format::DeltaFolder) + "/"))
      throw PublishError("--files " + folder.string() + ": \"" + path + "\" is a name the release itself uses");
    content.push_back({path, ReadInput("--files", file)});
  }
  std::sort(content.begin(), content.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  for (auto& file : content) files.push_back(std::move(file));
}

// The manifest of the platform's most recently published release that is still on the server:
// the first entry of version.txt (newest first, any channel) whose folder holds a versions.csv.
std::shared_ptr<VersionInfo> PreviousRelease(const fs::path& platformFolder, const std::vector<ChannelVersion>& list,
                                             std::string& previousVersion) {
  for (const ChannelVersion& entry : list) {
    try {
      CheckVersion(Format::VersionListFile, entry.version);
    } catch (const PublishError&) {
      continue;
    }
    const fs::path folder = platformFolder / entry.version;
    const fs::path manifestFile = platformFolder / Format::VersionFile(entry.version, Format::ManifestFile);
    std::error_code ec;
    if (!fs::is_regular_file(manifestFile, ec)) continue;
    std::shared_ptr<VersionInfo> manifest;
    try {
      manifest = GloablVersionTool::ReadLocalVersion(folder.string());
    } catch (const std::exception& e) {
      throw PublishError("previous release " + manifestFile.string() + " unreadable: " + e.what());
    }
    if (!manifest) throw PublishError("previous release " + manifestFile.string() + " is empty");
    previousVersion = entry.version;
    return manifest;
  }
  return nullptr;
}

// Puts `files` in place as the folder `target`, replacing what was there in one step.
void ReplaceFolder(const fs::path& target, const std::vector<PublishedFile>& files) {
  const std::string tag = std::to_string(::getpid());
  const fs::path staging = target.parent_path() / ("." + target.filename().string() + ".staging-" + tag);
  fs::remove_all(staging);
  fs::create_directory(staging);
  try {
    WriteFiles(staging, files, true);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
  std::error_code ec;
  if (!fs::exists(target, ec)) {
    fs::rename(staging, target);
    return;
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(staging);  // now holds the old release
    return;
  }
  // A file system without atomic exchange: move the old folder aside first.
  const fs::path old = target.parent_path() / ("." + target.filename().string() + ".old-" + tag);
  fs::remove_all(old);
  fs::rename(target, old);
  fs::rename(staging, target);
  fs::remove_all(old);
}

std::string DefaultInitConfig() {
  InitConfig init;
  init.logo = Format::StartLogo;
  init.bg = Format::StartBackground;
  init.lauangeId = 1;
  init.lauangeConfig = {{"welcome", {"Welcome", "欢迎"}}};
  return Engine::ToJson(init) + "\n";
}

}  // namespace

void RunRelease(const ReleaseOptions& options) {
  CheckPlatform("--platform", options.platform);
  CheckVersion("--version", options.version);
  // A content-only release (for channels whose launchers download no code) carries no module.
  if (options.contentOnly == !options.module.empty())
    throw PublishError(options.contentOnly ? "--content-only: give no --module (the release carries content only)"
                                           : "--module is needed (or --content-only with --files)");
  if (options.contentOnly && !options.files) throw PublishError("--content-only: --files DIR is needed (the content)");
  std::vector<uint8_t> module;
  if (!options.contentOnly) {
    module = ReadInput("--module", options.module);
    CheckModuleFor(options.platform, "--module", options.module, module);
  }
  if (options.expiresInDays < MinExpiresInDays || options.expiresInDays > MaxExpiresInDays)
    throw PublishError("--expires-in " + std::to_string(options.expiresInDays) + ": give " +
                       std::to_string(MinExpiresInDays) + " to " + std::to_string(MaxExpiresInDays) + " days");
  const std::vector<std::string> keys = SigningKeys(options.server, options.key, options.moreKeys);
  // Earlier releases signed by a release key this one or the newest key list names count (not
  // one a list revoked: it may have signed a release time far ahead).
  std::vector<std::string> publicKeys;
  if (const ServerKeyLists lists = ReadServerKeyLists(options.server); lists.newest())
    publicKeys = lists.newest()->releaseKeys;
  for (const std::string& key : keys) publicKeys.push_back(Engine::Ed25519PublicKey(key));
  std::string initText;
  if (options.init) {
    initText = ReadInputText("--init", *options.init);
    std::string why;
    if (!Engine::FromJson<InitConfig>(initText, &why))
      throw PublishError("--init " + options.init->string() + ": not a start-up document (" + why + ")");
  }

  std::vector<PublishedFile> files = options.contentOnly ? std::vector<PublishedFile>{} : MakeCodeBundles(module);
  if (options.files) AddContentFiles(*options.files, files);

  const fs::path platformFolder = options.server / Format::PlatformFolder(options.platform);
  MakeFolder("--server", platformFolder);
  const fs::path listFile = platformFolder / Format::VersionListFile;
  std::vector<ChannelVersion> list = ReadVersionList(listFile);
  CheckChannelOfVersion(list, options.channel, options.version);
  RefuseExisting(platformFolder, options.version);
  const int64_t now = NowSeconds();
  const int64_t latest = LatestReleaseTime(platformFolder, list, publicKeys, now);

  VersionInfo manifest = MakeManifest(options.version, files);
  std::string previousVersion;
  if (std::shared_ptr<VersionInfo> previous = PreviousRelease(platformFolder, list, previousVersion))
    previous->UpdateVersion(manifest);
  const std::string csv = ManifestText(manifest);
  std::optional<Deltas> deltas;
  if (options.deltas) deltas = MakeDeltas(platformFolder, list, options.version, files, options.deltaFrom);
  ReleaseStatement statement;
  statement.platform = options.platform;
  statement.channel = options.channel;
  statement.version = options.version;
  statement.manifestSha256 = Engine::Digest::Sha256Hex(csv);
  if (deltas) statement.patchIndexSha256 = Engine::Digest::Sha256Hex(deltas->indexText);
  statement.released = std::max(now, CheckedAdd(latest, 1, "release time"));
  statement.expires = CheckedAdd(statement.released, int64_t{options.expiresInDays} * SecondsPerDay, "expiry");
  statement.notes = options.notes;
  if (!options.contentOnly) statement.abi = LinkedSdk(options.module, module);
  if (options.rollout) {
    statement.rollout = MakeRollout(*options.rollout, platformFolder, list, options.channel, options.version,
                                    statement.released, publicKeys, now);
    statement.format = ReleaseStatement::FormatWithRollout;
  }
  const std::string signature = statement.Signed(keys);
  if (deltas)
    for (PublishedFile& file : deltas->files) files.push_back(std::move(file));
  files.push_back({Format::ManifestFile, std::vector<uint8_t>(csv.begin(), csv.end())});
  files.push_back({Format::ManifestSignatureFile, std::vector<uint8_t>(signature.begin(), signature.end())});
  ReplaceFolder(platformFolder / options.version, files);

  // This channel's entry for this version moves to the front; the others keep their order.
  const std::vector<ChannelVersion> updated = WithFirst(list, options.channel, options.version);
  WriteVersionList(listFile, updated);

  const fs::path initFolder = platformFolder / Format::InitFolder;
  const fs::path initFile = initFolder / Format::InitFile;
  fs::create_directories(initFolder);
  std::error_code ec;
  const char* initNote = "kept";
  if (options.init) {
    Engine::WriteFileAtomic(initFile.string(), initText, true);
    initNote = "from --init";
  } else if (!fs::exists(initFile, ec)) {
    Engine::WriteFileAtomic(initFile.string(), DefaultInitConfig(), true);
    initNote = "default";
  }

  std::printf("release: %s %s for channel %d -> %s\n", options.platform.c_str(), options.version.c_str(),
              options.channel, (platformFolder / options.version).c_str());
  std::printf("release: row versions filled against %s\n",
              previousVersion.empty() ? "nothing (first release)" : previousVersion.c_str());
  for (const auto& row : manifest.infoList)
    std::printf("release:   %-20s %s %8llu  %s\n", row->path.c_str(), row->md5.c_str(),
                static_cast<unsigned long long>(row->size), row->version.c_str());
  if (deltas)
    for (const std::string& line : deltas->lines) std::printf("release: %s\n", line.c_str());
  else
    std::printf("release: no deltas (--no-deltas): the plain files only\n");
  std::printf("release: versions.csv signed: released %s, expires %s (in %d days)%s%s\n",
              Format::ReadableTime(statement.released).c_str(), Format::ReadableTime(statement.expires).c_str(),
              options.expiresInDays, statement.abi.empty() ? "" : ", for ", statement.abi.c_str());
  if (statement.rollout) std::printf("release: %s\n", DescribeRollout(*statement.rollout).c_str());
  std::printf("release: version.txt has %zu entries; init/config.txt %s\n", updated.size(),
              initNote);
  RefreshAfter(options.server, options.platform, options.timestampKey);
}

}  // namespace Orvane::Publish
