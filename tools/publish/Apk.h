#pragma once
// An app package as one APK-shaped archive: a zip whose assets/ folder holds the package data
// folder, as an Android app package carries it. The launcher reads it through archive addresses
// ("jar:file://FILE!/assets/NAME", engine/platform/PackageArchive.h).

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/publish/CodeBundles.h"

namespace Orvane::Publish {

// Writes `files` as assets/<path> entries of a new archive at `file` (replaced whole: written
// beside it and renamed into place); those whose path is in `stored` are stored uncompressed, the
// others deflated. Throws PublishError naming the file.
void WriteApk(const std::filesystem::path& file, const std::vector<PublishedFile>& files,
              const std::set<std::string>& stored);

}  // namespace Orvane::Publish
