#pragma once
// What several orvane-publish commands read and write of a platform folder on the server tree
// (release, rollout, halt, promote, list): the version list, the release statements and their
// release times.
//
//   SERVER/version/PLATFORM/version.txt        [{"channel":N,"version":"V"}, ...], newest first
//   SERVER/version/PLATFORM/V/versions.csv.sig V's release statement: re-signed in place by
//                                              rollout, halt and promote (short-cached; the rest
//                                              of a version folder never changes)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseStatement.h"

namespace Orvane::Publish {

// The version list of a platform folder's version.txt; empty when there is none. A file that is
// not a version list is a PublishError.
std::vector<ChannelVersion> ReadVersionList(const std::filesystem::path& file);
// Writes it atomically, as release does.
void WriteVersionList(const std::filesystem::path& file, const std::vector<ChannelVersion>& list);
// The list with `channel`'s entry for `version` moved (or put) to the front; the others keep their order.
std::vector<ChannelVersion> WithFirst(const std::vector<ChannelVersion>& list, int32_t channel, const std::string& version);

// The latest release time stated by a release the list names and one of `publicKeys` signed (0
// when none). A statement that does not verify is passed over with a note: anyone who can write
// to the server could otherwise push every later release's time out of reach. One more than
// ReleaseStatement::MaxAheadSeconds past `now` stops the command.
int64_t LatestReleaseTime(const std::filesystem::path& platformFolder, const std::vector<ChannelVersion>& list,
                          const std::vector<std::string>& publicKeys, int64_t now);

// Refuses to publish a version whose folder exists: a published version never changes.
void RefuseExisting(const std::filesystem::path& platformFolder, const std::string& version);

// Refuses to publish a version that another channel's entry names: its statement would name
// this channel, and that channel's launchers would refuse it.
void CheckChannelOfVersion(const std::vector<ChannelVersion>& list, int32_t channel, const std::string& version);

// The statement of version V in a platform folder, signed by one of `publicKeys`; a PublishError
// naming the file otherwise.
ReleaseStatement ReadStatement(const std::filesystem::path& platformFolder, const std::string& version,
                               const std::vector<std::string>& publicKeys);
// Re-signs V's statement in place (atomically), by every key of `privateKeys`.
void WriteStatement(const std::filesystem::path& platformFolder, const ReleaseStatement& statement,
                    const std::vector<std::string>& privateKeys);

// Whole seconds since 1970 UTC, the publishing machine's clock.
int64_t NowSeconds();
// a + b, or a PublishError naming `what` when it does not fit.
int64_t CheckedAdd(int64_t a, int64_t b, const char* what);

}  // namespace Orvane::Publish
