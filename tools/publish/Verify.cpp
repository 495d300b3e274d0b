// verify: checks a server tree before it is uploaded, as a launcher will read it.
//
// For each platform folder SERVER/version/PLATFORM:
//   version.txt          a JSON array of {"channel", "version"}; every version a plain folder name
//   init/config.txt      present, and a start-up document
// and for each version the list names:
//   versions.csv         present, readable as a manifest, every row path one a launcher accepts
//   versions.csv.sig     a release statement signed by the release key (--release-pub), of this
//                        manifest's bytes, this platform and this version, not expired, of the
//                        format that names its channel, and that channel the one of each entry
//                        that lists the version
//   the row files        at PLATFORM/<row version, or the version>/<path>, of the row's size and MD5
//   delta/index.json     where the statement names it: those bytes, a patch index of this version
//                        whose rows are the manifest's, and each compressed copy and patch it lists
//                        present, of its size, and decoding to its row's file (a patch from its
//                        base, found among the files of the platform's listed releases; a patch
//                        whose base none of them holds is noted, not checked)
// and, per channel, that the version the list offers first is released no earlier than any
// other version the list names (a launcher that took the newer one would refuse it).
// No file of the whole tree may be a symbolic link: what it serves depends on where it points,
// which the tree does not hold (a link into the publisher's keys would serve them).
//
// With --root-pub (the key hierarchy) the key lists must follow one another from that root, the
// newest unexpired; each platform's timestamp.json must be signed by its timestamp key, name it,
// version.txt and each listed statement as they are, and be unexpired; statements are checked
// against its release keys, and their own expiry is not looked at (the timestamp's is).
//
// Every problem is printed with the file it is about (with --json, the whole report is one JSON
// document on stdout); the command fails when there is any.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/config/TimestampStatement.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

class Verifier {
 public:
  // `keys`: what release statements must be signed by; `newest`: the key list they come from
  // (none for the single-key form), whose timestamp key must sign each platform's timestamp.
  Verifier(std::vector<std::string> keys, size_t threshold, std::optional<KeyList> newest, int64_t now, bool json)
      : keys_(std::move(keys)), threshold_(threshold), newest_(std::move(newest)), now_(now), json_(json) {}

  // The key lists, each after the one before from the pinned root; the newest unexpired.
  static std::optional<KeyList> Chain(const fs::path& server, const std::string& rootKey, Verifier* report) {
    const fs::path folder = server / Format::VersionRoot / Format::KeysFolder;
    ServerKeyLists lists;
    try {
      lists = ReadServerKeyLists(server);
    } catch (const PublishError& e) {
      report->Problem(folder, e.what());
      return std::nullopt;
    }
    if (!lists.newest()) {
      report->Problem(folder, "no key list: launchers that pin the root key take no release (orvane-publish keys init)");
      return std::nullopt;
    }
    KeyList previous = KeyList::Pinned(rootKey);
    for (size_t i = 0; i < lists.lists.size(); ++i) {
      std::string why;
      std::optional<KeyList> next = KeyList::ReadAfter(previous, lists.texts[i], &why);
      if (!next) {
        report->Problem(folder / (std::to_string(i + 1) + ".json"), why + " (for the root key of --root-pub)");
        return std::nullopt;
      }
      previous = std::move(*next);
    }
    if (previous.expires <= report->now_)
      report->Problem(folder / (std::to_string(previous.number) + ".json"),
                      "key list " + std::to_string(previous.number) + " expired at " +
                          Format::ReadableTime(previous.expires) + ": launchers need a newer one (orvane-publish keys rotate)");
    return previous;
  }

  void Platform(const fs::path& folder) {
    const std::string platform = folder.filename().string();
    ++platforms_;
    CheckInit(folder / Format::InitDocument());
    const fs::path listFile = folder / Format::VersionListFile;
    std::optional<std::vector<ChannelVersion>> list = VersionList(listFile);
    if (!list) return;
    if (newest_) Timestamp(folder, platform, listFile, *list);
    std::map<std::string, ReleaseStatement> statements;  // version -> its statement, for the versions that hold
    std::set<std::string> checked;
    for (const ChannelVersion& entry : *list) {
      if (!checked.insert(entry.version).second) continue;
      try {
        CheckVersion(Format::VersionListFile, entry.version);
      } catch (const PublishError& e) {
        Problem(listFile, e.what());
        continue;
      }
      if (std::optional<ReleaseStatement> statement = Version(folder, platform, entry.version))
        statements.emplace(entry.version, *statement);
    }
    // The deltas once every listed release's files are known: a patch's base may be any of them.
    for (const PendingDeltas& pending : deltas_) Deltas(folder, pending);
    deltas_.clear();
    bases_.clear();
    // Each entry's statement is for that entry's channel: another channel's launchers refuse it.
    for (const ChannelVersion& entry : *list) {
      auto it = statements.find(entry.version);
      if (it == statements.end() || !it->second.channel || *it->second.channel == entry.channel) continue;
      Problem(listFile, "channel " + std::to_string(entry.channel) + "'s entry " + entry.version + ": its statement (" +
                            Format::VersionFile(entry.version, Format::ManifestSignatureFile) + ") is for channel " +
                            std::to_string(*it->second.channel) + ": launchers of channel " +
                            std::to_string(entry.channel) + " refuse it");
    }
    // The first entry of each channel is what its launchers take: released after every other
    // release of that channel (its launchers take no other channel's).
    std::set<int32_t> seen;
    for (const ChannelVersion& entry : *list) {
      if (!seen.insert(entry.channel).second || !statements.count(entry.version)) continue;
      const int64_t offered = statements.at(entry.version).released;
      for (const auto& [other, statement] : statements)
        if (statement.released > offered && (!statement.channel || *statement.channel == entry.channel))
          Problem(listFile, "channel " + std::to_string(entry.channel) + " is offered " + entry.version +
                                ", released before " + other + ", which the list also names: a launcher that took " +
                                other + " refuses " + entry.version);
    }
  }

  // Flags every symbolic link below `root`, file or folder; folders behind links are not entered.
  void Links(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_symlink()) continue;
      std::error_code readError;
      const fs::path target = fs::read_symlink(it->path(), readError);
      Problem(it->path(), "a symbolic link (to " + target.string() +
                              "): a server tree holds the files themselves; put the file there");
    }
    if (ec) Problem(root, "cannot be walked: " + ec.message());
  }

  int problems() const { return problems_; }
  int platforms() const { return platforms_; }
  int versions() const { return versions_; }
  int files() const { return files_; }
  // The whole report as one JSON document (--json).
  std::string Json(const fs::path& server) const {
    nlohmann::ordered_json document;
    document["server"] = server.string();
    document["sound"] = problems_ == 0;
    document["platforms"] = platforms_;
    document["versions"] = versions_;
    document["files"] = files_;
    document["patchesNotApplied"] = notChecked_;
    document["problems"] = found_;
    return document.dump(2) + "\n";
  }
  int notChecked() const { return notChecked_; }

  void Problem(const fs::path& file, const std::string& what) {
    ++problems_;
    if (json_) found_.push_back({{"file", file.string()}, {"problem", what}});
    else std::fprintf(stderr, "orvane-publish: verify: %s: %s\n", file.c_str(), what.c_str());
  }

 private:
  // The platform's timestamp: signed by the newest list's timestamp key, naming that list, this
  // version list and each listed version's statement as they are, unexpired.
  void Timestamp(const fs::path& folder, const std::string& platform, const fs::path& listFile,
                 const std::vector<ChannelVersion>& list) {
    const fs::path file = folder / Format::TimestampFile;
    std::optional<std::string> text = Text(file);
    if (!text) return;
    std::string why;
    std::optional<TimestampStatement> timestamp = TimestampStatement::Read(*text, newest_->timestampKey, &why);
    if (!timestamp) {
      Problem(file, why + " (key list " + std::to_string(newest_->number) + ")");
      return;
    }
    const std::string refresh = ": run orvane-publish refresh";
    if (timestamp->platform != platform) Problem(file, "is for platform \"" + timestamp->platform + "\"");
    if (timestamp->keyList != newest_->number)
      Problem(file, "names key list " + std::to_string(timestamp->keyList) + ", not the newest (" +
                        std::to_string(newest_->number) + ")" + refresh);
    if (timestamp->expires <= now_)
      Problem(file, "expired at " + Format::ReadableTime(timestamp->expires) + ": launchers that pin the root key refuse "
                    "every release" + refresh);
    std::optional<std::string> listText = Text(listFile);
    if (listText && (timestamp->versionListSha256 != Engine::Digest::Sha256Hex(*listText) ||
                     Engine::ToJson(timestamp->versionList) != Engine::ToJson(list)))
      Problem(file, "names another version list than " + listFile.string() + refresh);
    std::set<std::string> checked;
    for (const ChannelVersion& entry : list) {
      if (!checked.insert(entry.version).second) continue;
      const fs::path statement = folder / Format::VersionFile(entry.version, Format::ManifestSignatureFile);
      if (!IsFile(statement)) continue;  // reported with its version
      std::optional<std::string> named = timestamp->StatementSha256(entry.version);
      std::optional<std::string> bytes = Text(statement);
      if (bytes && named != Engine::Digest::Sha256Hex(*bytes))
        Problem(file, std::string(named ? "names another statement of " : "names no statement of ") + entry.version +
                          " than " + statement.string() + refresh);
    }
  }

  static bool IsFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
  }

  // The text of a file, or none after reporting it missing or unreadable.
  std::optional<std::string> Text(const fs::path& file) {
    if (!IsFile(file)) {
      Problem(file, "missing");
      return std::nullopt;
    }
    try {
      return ReadInputText("verify", file);
    } catch (const std::exception& e) {
      Problem(file, e.what());
      return std::nullopt;
    }
  }

  void CheckInit(const fs::path& file) {
    std::optional<std::string> text = Text(file);
    std::string why;
    if (text && !Engine::FromJson<InitConfig>(*text, &why)) Problem(file, "not a start-up document (" + why + ")");
  }

  std::optional<std::vector<ChannelVersion>> VersionList(const fs::path& file) {
    std::optional<std::string> text = Text(file);
    if (!text) return std::nullopt;
    std::string why;
    auto list = Engine::FromJson<std::vector<ChannelVersion>>(*text, &why);
    if (!list) {
      Problem(file, "not a JSON array of {\"channel\", \"version\"} (" + why + ")");
      return std::nullopt;
    }
    if (list->empty()) Problem(file, "names no version");
    return list;
  }

  // Checks one version; its statement when its manifest and statement hold.
  std::optional<ReleaseStatement> Version(const fs::path& platformFolder, const std::string& platform,
                                 const std::string& version) {
    ++versions_;
    const fs::path manifestFile = platformFolder / Format::VersionFile(version, Format::ManifestFile);
    const fs::path statementFile = platformFolder / Format::VersionFile(version, Format::ManifestSignatureFile);
    std::optional<std::string> manifestText = Text(manifestFile);
    std::optional<std::string> statementText = Text(statementFile);
    std::optional<ReleaseStatement> statement;
    if (statementText) statement = Statement(statementFile, *statementText, manifestText, platform, version);
    if (!manifestText) return std::nullopt;
    std::shared_ptr<VersionInfo> manifest;
    // The reader logs the rows it drops (a path a launcher refuses, say): each is a problem.
    std::vector<std::string> dropped;
    const int sink = Engine::Log::AddSink([&](const Engine::LogEntry& e) {
      if (e.type == Engine::LogType::Error) dropped.push_back(e.message);
    });
    try {
      manifest = GloablVersionTool::ToRemoteVersionInfo(*manifestText);
    } catch (const std::exception& e) {
      Engine::Log::RemoveSink(sink);
      Problem(manifestFile, std::string("not a manifest: ") + e.what());
      return std::nullopt;
    }
    Engine::Log::RemoveSink(sink);
    for (const std::string& line : dropped) Problem(manifestFile, line + "; launchers drop the row");
    if (!manifest) {
      Problem(manifestFile, "not a manifest");
      return std::nullopt;
    }
    for (const auto& row : manifest->infoList) Row(platformFolder, manifestFile, version, *row);
    if (statement && statement->patchIndexSha256) deltas_.push_back({version, manifest, *statement});
    return statement;
  }

  // ---- deltas

  struct PendingDeltas {
    std::string version;
    std::shared_ptr<VersionInfo> manifest;
    ReleaseStatement statement;
  };

  // Decodes `file` (a compressed copy, or a patch from `base`) and checks it gives `row`'s file;
  // a problem when not.
  void Decodes(const fs::path& file, uint64_t size, const VersionFileInfo& row, const std::string& base) {
    ++files_;
    std::optional<std::string> bytes = Text(file);
    if (!bytes) return;
    if (bytes->size() != size) {
      Problem(file, "size " + std::to_string(bytes->size()) + ", the patch index says " + std::to_string(size));
      return;
    }
    Engine::Digest::Md5Stream md5;
    std::string why;
    try {
      DeltaDecoder decoder(row.size, base);
      why = decoder.Feed(*bytes, [&](std::span<const uint8_t> piece) {
        md5.Update(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        return true;
      });
      if (why.empty()) why = decoder.Finish();
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (why.empty() && md5.Hex() != row.md5) why = "it decodes to MD5 " + md5.Hex() + ", not the row's";
    if (!why.empty()) Problem(file, "does not give " + row.path.str() + " " + row.md5.str() + ": " + why);
  }

  void Deltas(const fs::path& platformFolder, const PendingDeltas& pending) {
    const std::string& version = pending.version;
    const fs::path file = platformFolder / Format::VersionFile(version, Format::PatchIndexFile);
    std::optional<std::string> text = Text(file);
    if (!text) return;
    if (!pending.statement.CoversPatchIndex(*text)) {
      Problem(file, "not the bytes its statement (" + Format::VersionFile(version, Format::ManifestSignatureFile) +
                        ") names: launchers take no deltas from it");
      return;
    }
    std::string why;
    std::optional<PatchIndex> index = PatchIndex::Read(*text, &why);
    if (!index) {
      Problem(file, why + ": launchers take no deltas from it");
      return;
    }
    if (index->version != version) Problem(file, "is the index of version \"" + index->version + "\"");
    for (const PatchIndex::Row& entry : index->rows) {
      std::shared_ptr<VersionFileInfo> row = pending.manifest->GetVersionFileInfo(entry.path);
      if (!row || row->md5 != entry.md5 || row->size != entry.size) {
        Problem(file, "row " + entry.path + " is not a row of " + Format::ManifestFile);
        continue;
      }
      const fs::path folder = platformFolder / version;
      if (entry.compressed > 0) Decodes(folder / Format::CompressedFile(entry.path, entry.md5), entry.compressed, *row, "");
      for (const PatchIndex::Patch& patch : entry.patches) {
        const fs::path patchFile = folder / Format::PatchFile(entry.path, patch.base, entry.md5);
        auto base = bases_.find({entry.path, patch.base});
        std::string baseBytes;
        if (base == bases_.end() || Engine::ReadFileInto(base->second.string(), baseBytes) ||
            Engine::Digest::Md5Hex(std::string_view(baseBytes)) != patch.base) {
          ++notChecked_;
          std::printf("verify: note: %s: no listed release holds its base %s; not applied\n", patchFile.c_str(),
                      patch.base.c_str());
          if (!IsFile(patchFile)) Problem(patchFile, "missing (a patch of " + file.string() + ")");
          continue;
        }
        Decodes(patchFile, patch.size, *row, baseBytes);
      }
    }
  }

  std::optional<ReleaseStatement> Statement(const fs::path& file, const std::string& text,
                                            const std::optional<std::string>& manifest, const std::string& platform,
                                            const std::string& version) {
    if (ReleaseStatement::IsBareSignature(text)) {
      Problem(file, "a bare signature without a release statement: launchers refuse it unless they allow unsigned "
                    "updates; publish the version again");
      return std::nullopt;
    }
    std::string why;
    std::optional<ReleaseStatement> statement = ReleaseStatement::Read(text, keys_, threshold_, &why);
    if (!statement) {
      Problem(file, why + (newest_ ? " (for " + std::to_string(threshold_) + " of the release keys of key list " +
                                         std::to_string(newest_->number) + ")"
                                   : std::string(" (for the key of --release-pub)")));
      return std::nullopt;
    }
    bool sound = true;
    auto fault = [&](const std::string& what) {
      Problem(file, what);
      sound = false;
    };
    if (manifest && !statement->Covers(*manifest)) fault("states other bytes than those of " + std::string(Format::ManifestFile));
    if (statement->platform != platform) fault("is for platform \"" + statement->platform + "\", not " + platform);
    if (statement->version != version) fault("is for version \"" + statement->version + "\", not " + version);
    if (!statement->channel)
      Problem(file, "a format " + std::to_string(statement->format) +
                        " statement names no channel: launchers that check the channel refuse it; publish the "
                        "version again");
    // Under a key list the timestamp keeps releases fresh; launchers of the single-key form refuse
    // an expired statement.
    if (!newest_ && statement->expires <= now_)
      fault("expired at " + std::to_string(statement->expires) + " (now " + std::to_string(now_) +
            "): launchers refuse it; publish the version again");
    if (!sound) return std::nullopt;
    return statement;
  }

  void Row(const fs::path& platformFolder, const fs::path& manifestFile, const std::string& version,
           const VersionFileInfo& row) {
    const std::string path = row.path.str();
    if (!PathUtil::IsSafeRelativePath(path) || !IsSafeContentPath(path)) {
      Problem(manifestFile, "row path \"" + path + "\" is refused by launchers");
      return;
    }
    const std::string folder = row.version.empty() ? version : row.version.str();
    try {
      CheckVersion(Format::ManifestFile, folder);
    } catch (const PublishError& e) {
      Problem(manifestFile, "row " + path + ": " + e.what());
      return;
    }
    const fs::path file = platformFolder / Format::VersionFile(folder, path);
    ++files_;
    if (!IsFile(file)) {
      Problem(file, "missing (row " + path + " of " + manifestFile.string() + ")");
      return;
    }
    bases_.emplace(std::make_pair(path, row.md5.str()), file);
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    if (ec || size != row.size) {
      Problem(file, "size " + (ec ? ec.message() : std::to_string(size)) + ", its row says " + std::to_string(row.size));
      return;
    }
    try {
      const std::string md5 = Engine::Digest::Md5FileHex(file.string());
      if (md5 != row.md5) Problem(file, "MD5 " + md5 + ", its row says " + row.md5);
    } catch (const std::exception& e) {
      Problem(file, e.what());
    }
  }

  std::vector<std::string> keys_;
  size_t threshold_ = 1;
  std::optional<KeyList> newest_;
  int64_t now_;
  bool json_ = false;
  nlohmann::ordered_json found_ = nlohmann::ordered_json::array();
  int problems_ = 0, platforms_ = 0, versions_ = 0, files_ = 0, notChecked_ = 0;
  std::vector<PendingDeltas> deltas_;                                 // of the platform being verified
  std::map<std::pair<std::string, std::string>, fs::path> bases_;  // (path, MD5) -> a file the rows name
};

}  // namespace

void RunVerify(const VerifyOptions& options) {
  if (options.releasePub.empty() == options.rootPub.empty())
    throw PublishError("verify: give --root-pub (what packages pin under key lists) or --release-pub (the single-key form)");
  const std::string key = options.rootPub.empty() ? ReadKeyText("--release-pub", options.releasePub, KeyKind::Public)
                                                  : ReadKey("--root-pub", options.rootPub, KeyRole::Root, KeyKind::Public);
  const fs::path root = options.server / Format::VersionRoot;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw PublishError(options.server.string() + ": no " + Format::VersionRoot + " folder");
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::unique_ptr<Verifier> verifier;
  if (!options.rootPub.empty()) {
    const std::string& rootKey = key;
    Verifier chain({}, 1, std::nullopt, now, options.json);
    std::optional<KeyList> newest = Verifier::Chain(options.server, rootKey, &chain);
    if (!newest) {
      if (options.json) std::fputs(chain.Json(options.server).c_str(), stdout);
      throw PublishError("verify: the key lists of " + options.server.string() + " do not hold");
    }
    verifier = std::make_unique<Verifier>(newest->releaseKeys, static_cast<size_t>(newest->releaseThreshold), newest, now,
                                          options.json);
  } else {
    verifier = std::make_unique<Verifier>(std::vector<std::string>{key}, 1, std::nullopt, now, options.json);
  }
  verifier->Links(options.server);
  std::vector<fs::path> platforms;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && entry.path().filename() != Format::KeysFolder) platforms.push_back(entry.path());
  std::sort(platforms.begin(), platforms.end());
  for (const fs::path& platform : platforms) verifier->Platform(platform);
  if (platforms.empty()) verifier->Problem(root, "no platform folder");
  if (options.json) std::fputs(verifier->Json(options.server).c_str(), stdout);
  if (verifier->problems() > 0)
    throw PublishError("verify: " + std::to_string(verifier->problems()) + " problem(s) in " + options.server.string());
  if (!options.json)
    std::printf("verify: %s sound: %d platform(s), %d version(s), %d file(s)%s\n", options.server.c_str(),
                verifier->platforms(), verifier->versions(), verifier->files(),
                verifier->notChecked() ? (", " + std::to_string(verifier->notChecked()) + " patch(es) not applied").c_str()
                                       : "");
}

}  // namespace Orvane::Publish
