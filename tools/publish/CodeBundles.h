#pragma once
// The files a release and a package share: the module bundle "hotupdatedll" (one text asset
// "HotUpdate.dll" = the module's bytes) and the three metadata bundles "mscorlibdll", "systemdll",
// "systemcoredll" (one text asset each, "mscorlib.dll", "System.dll", "System.Core.dll", whose
// bytes are a metadata image for this build's ABI), and the manifest that lists files.
// Every bundle is made by BundleWriter, so the same module gives the same bytes and MD5 in a
// package and in a release. Their entries are stored uncompressed: a release's patches between two
// builds of a module are then a small share of it (between two deflated images they would be
// nearly the whole file), and its compressed copies carry them compressed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/version/VersionInfo.h"

namespace Orvane::Publish {

// One file of a release or package: its relative path ("/" between parts) and its bytes.
struct PublishedFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// "hotupdatedll", then the metadata bundles in the launcher's load order.
std::vector<PublishedFile> MakeCodeBundles(const std::vector<uint8_t>& moduleImage);

// The payload of the metadata image for one assembly: a fixed descriptor text.
std::string MetadataPayload(const std::string& assemblyName);

// A manifest of `version` with one row per file, in order; every row's version is `version`.
VersionInfo MakeManifest(const std::string& version, const std::vector<PublishedFile>& files);
// The manifest's versions.csv bytes (the text the signature covers).
std::string ManifestText(const VersionInfo& manifest);

// Writes each file under `folder` (sub-folders made as needed), each one atomically; `flush` also
// forces each to the disk before it is renamed into place.
void WriteFiles(const std::filesystem::path& folder, const std::vector<PublishedFile>& files, bool flush);

}  // namespace Orvane::Publish
