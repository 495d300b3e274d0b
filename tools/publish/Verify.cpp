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
// Every problem is printed with the file it is about; the command fails when there is any.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

class Verifier {
 public:
  Verifier(std::string key, int64_t now) : key_(std::move(key)), now_(now) {}

  void Platform(const fs::path& folder) {
    const std::string platform = folder.filename().string();
    ++platforms_;
    CheckInit(folder / Format::InitDocument());
    const fs::path listFile = folder / Format::VersionListFile;
    std::optional<std::vector<ChannelVersion>> list = VersionList(listFile);
    if (!list) return;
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
    // The first entry of each channel is what its launchers take.
    std::set<int32_t> seen;
    for (const ChannelVersion& entry : *list) {
      if (!seen.insert(entry.channel).second || !statements.count(entry.version)) continue;
      const int64_t offered = statements.at(entry.version).released;
      for (const auto& [other, statement] : statements)
        if (statement.released > offered)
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
  int notChecked() const { return notChecked_; }

 private:
  void Problem(const fs::path& file, const std::string& what) {
    ++problems_;
    std::fprintf(stderr, "orvane-publish: verify: %s: %s\n", file.c_str(), what.c_str());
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
    std::optional<ReleaseStatement> statement = ReleaseStatement::Read(text, key_, &why);
    if (!statement) {
      Problem(file, why + " (for the key of --release-pub)");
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
    if (statement->expires <= now_)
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

  std::string key_;
  int64_t now_;
  int problems_ = 0, platforms_ = 0, versions_ = 0, files_ = 0, notChecked_ = 0;
  std::vector<PendingDeltas> deltas_;                                 // of the platform being verified
  std::map<std::pair<std::string, std::string>, fs::path> bases_;  // (path, MD5) -> a file the rows name
};

}  // namespace

void RunVerify(const VerifyOptions& options) {
  const std::string key = ReadKeyText("--release-pub", options.releasePub, KeyKind::Public);
  const fs::path root = options.server / Format::VersionRoot;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw PublishError(options.server.string() + ": no " + Format::VersionRoot + " folder");
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Verifier verifier(key, now);
  verifier.Links(options.server);
  std::vector<fs::path> platforms;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory()) platforms.push_back(entry.path());
  std::sort(platforms.begin(), platforms.end());
  for (const fs::path& platform : platforms) verifier.Platform(platform);
  if (platforms.empty()) throw PublishError(root.string() + ": no platform folder");
  if (verifier.problems() > 0)
    throw PublishError("verify: " + std::to_string(verifier.problems()) + " problem(s) in " + options.server.string());
  std::printf("verify: %s sound: %d platform(s), %d version(s), %d file(s)%s\n", options.server.c_str(),
              verifier.platforms(), verifier.versions(), verifier.files(),
              verifier.notChecked() ? (", " + std::to_string(verifier.notChecked()) + " patch(es) not applied").c_str() : "");
}

}  // namespace Orvane::Publish
