#pragma once
// The deltas of a release: the files of its folder's delta/ (launcher/config/ReleaseFormat.h)
// and the patch index that lists them (launcher/config/PatchIndex.h).
//
//   compressed copy  of every file that zstd makes smaller
//   patches          to every file from each other file at the same path in the K releases
//                    version.txt names before it (newest first, any channel, the version being
//                    published not counted), each kept only when it is smaller than
//                    MaxPatchShare of the compressed copy (of the file, where there is none) and
//                    the launcher's decoder can take it (its window within
//                    DeltaDecoder::DefaultWindowLogMax)
//
// An earlier release's file is a base only when it is the file its manifest row names (size and
// MD5); one that is not is passed over with a note. A patch or a copy that an earlier release's
// delta folder (or the one being replaced) already holds under the same name is taken from there
// once it decodes to its file, rather than made again. The zstd work runs on a few threads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/config/ConfigData.h"
#include "tools/publish/CodeBundles.h"

namespace Orvane::Publish {

// A patch is kept when it is smaller than this share of the compressed copy.
inline constexpr double MaxPatchShare = 0.5;

struct Deltas {
  std::vector<PublishedFile> files;  // below delta/: the copies, the patches, the index last
  std::string indexText;             // the index's bytes (what the statement names)
  std::vector<std::string> lines;    // what to print, one line each
};

// The deltas of `files` (the release's files, manifest order) for version `version`, with patches
// from the `fromReleases` releases of `list` before it, found below `platformFolder`.
Deltas MakeDeltas(const std::filesystem::path& platformFolder, const std::vector<ChannelVersion>& list,
                  const std::string& version, const std::vector<PublishedFile>& files, int32_t fromReleases);

}  // namespace Orvane::Publish
