/*
 * Reads, checks and writes the version list and the signed release statements of a platform folder
 * for the release, rollout, halt and promote commands. A command reads the list once, passes it to
 * the checks here, and writes the list that WithFirst returns only after the version's folder is
 * in place. Statements are accepted only when they verify against the public keys the caller
 * gives. No state is kept between calls, and bad input ends in a PublishError, except that
 * LatestReleaseTime passes over entries it cannot count.
 */
#include "tools/publish/ServerTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "engine/data/JsonRecord.h"
#include "engine/platform/AtomicFile.h"
#include "launcher/config/ReleaseFormat.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t CheckedAdd(int64_t a, int64_t b, const char* what) {
  int64_t sum = 0;
  // The builtin returns true when the sum does not fit, where a plain signed addition would be
  // undefined. Release times come out of files, so they can be near the limit.
  if (__builtin_add_overflow(a, b, &sum)) throw PublishError(std::string(what) + " out of range");
  return sum;
}

std::vector<ChannelVersion> ReadVersionList(const fs::path& file) {
  std::error_code ec;
  // No file yet means the platform's first release, so the list is empty.
  if (!fs::exists(file, ec)) return {};
  std::string why;
  auto list = Engine::FromJson<std::vector<ChannelVersion>>(ReadInputText("--server", file), &why);
  // Text that does not parse stops the command. Taken as an empty list, it would cost all existing
  // entries at the next write.
  if (!list)
    throw PublishError("--server " + file.string() + ": not a JSON array of {\"channel\", \"version\"} (" + why +
                       "); repair or remove it");
  return *list;
}

void WriteVersionList(const fs::path& file, const std::vector<ChannelVersion>& list) {
  Engine::WriteFileAtomic(file.string(), Engine::ToJson(list) + "\n", true);
}

// Only an entry with the same channel and version is dropped, so a version moves to the front
// without being listed twice. Channel 1 with 1.0.2 put before 1.0.1 (channel 1) and 2.0.0 (channel
// 2) gives 1.0.2, 1.0.1, 2.0.0.
std::vector<ChannelVersion> WithFirst(const std::vector<ChannelVersion>& list, int32_t channel, const std::string& version) {
  std::vector<ChannelVersion> updated{ChannelVersion{channel, version}};
  for (const ChannelVersion& entry : list)
    if (entry.channel != channel || entry.version != version) updated.push_back(entry);
  return updated;
}

int64_t LatestReleaseTime(const fs::path& platformFolder, const std::vector<ChannelVersion>& list,
                          const std::vector<std::string>& publicKeys, int64_t now) {
  // Stays 0 when no statement counts; callers take the larger of now and this plus one, which is
  // then now.
  int64_t latest = 0;
  std::set<std::string> read;
  for (const ChannelVersion& entry : list) {
    try {
      // Checked before the name becomes part of a path. A malformed entry is skipped and does not
      // block the release.
      CheckVersion(Format::VersionListFile, entry.version);
    } catch (const PublishError&) {
      continue;
    }
    // A version that is listed more than once is read once, and its note is printed once.
    if (!read.insert(entry.version).second) continue;
    const fs::path file = platformFolder / Format::VersionFile(entry.version, Format::ManifestSignatureFile);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    std::string why;
    std::optional<ReleaseStatement> statement = ReleaseStatement::Read(ReadInputText("--server", file), publicKeys, 1, &why);
    // A statement that none of the keys vouch for must not push the release time forward, so it is
    // reported and left out.
    if (!statement) {
      std::fprintf(stderr, "orvane-publish: note: %s: %s (for the key of --key); its release time is not counted\n",
                   file.c_str(), why.c_str());
      continue;
    }
    // Tested before the value joins the maximum, since the new release would have to be dated
    // after it.
    if (statement->released > CheckedAdd(now, ReleaseStatement::MaxAheadSeconds, "the clock"))
      throw PublishError(file.string() + ": released at " + std::to_string(statement->released) +
                         ", more than a day after now (" + std::to_string(now) +
                         "): launchers refuse a release that far ahead, and every later one would have to follow "
                         "it; take " + entry.version + " out of version.txt first (its folder may stay), and revoke "
                         "the key that signed it if it is not yours (orvane-publish keys revoke)");
    latest = std::max(latest, statement->released);
  }
  return latest;
}

// Called before anything is written under the version's name. Any entry of that name counts, even
// an empty folder.
void RefuseExisting(const fs::path& platformFolder, const std::string& version) {
  std::error_code ec;
  if (fs::exists(platformFolder / version, ec))
    throw PublishError("--version " + version + ": " + (platformFolder / version).string() +
                       " is published already; a published version never changes (caches keep it for good): publish "
                       "a new version, or promote " + version + " --as NEW to publish its content again");
}

// An unlisted version passes, and so does one listed for this same channel.
void CheckChannelOfVersion(const std::vector<ChannelVersion>& list, int32_t channel, const std::string& version) {
  for (const ChannelVersion& entry : list)
    if (entry.version == version && entry.channel != channel)
      throw PublishError("--version " + version + " is channel " + std::to_string(entry.channel) +
                         "'s in version.txt; a release statement names one channel: publish channel " +
                         std::to_string(channel) + "'s release as another version");
}

ReleaseStatement ReadStatement(const fs::path& platformFolder, const std::string& version,
                               const std::vector<std::string>& publicKeys) {
  const fs::path file = platformFolder / Format::VersionFile(version, Format::ManifestSignatureFile);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw PublishError(file.string() + ": no release statement (is " + version + " published?)");
  std::string why;
  std::optional<ReleaseStatement> statement = ReleaseStatement::Read(ReadInputText("--server", file), publicKeys, 1, &why);
  if (!statement) throw PublishError(file.string() + ": " + why + " (for the keys of --key)");
  // A valid signature is not enough: a statement copied from another version's folder verifies
  // too, but names that other version.
  if (statement->version != version) throw PublishError(file.string() + ": the statement of " + statement->version);
  return *statement;
}

// The path comes from the statement's own version, whose folder must exist. Signing runs before
// the write starts, so if it throws, the old statement stays in place.
void WriteStatement(const fs::path& platformFolder, const ReleaseStatement& statement,
                    const std::vector<std::string>& privateKeys) {
  const fs::path file = platformFolder / Format::VersionFile(statement.version, Format::ManifestSignatureFile);
  Engine::WriteFileAtomic(file.string(), statement.Signed(privateKeys), true);
}

}  // namespace Orvane::Publish
