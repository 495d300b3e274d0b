/*
 * Turns a module image into the bundles that releases and packages share, lists files in a
 * manifest, and writes them to disk. The bundles hold no time or path, and the metadata payload
 * depends on the assembly name alone. Manifest rows take their MD5 and size from the same
 * in-memory bytes that WriteFiles puts on disk.
 */
#include "tools/publish/CodeBundles.h"

#include <memory>
#include <span>

#include "engine/code/MetadataRuntime.h"
#include "engine/data/Csv.h"
#include "engine/data/Digest.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/platform/AtomicFile.h"
#include "launcher/config/ReleaseFormat.h"

namespace Orvane::Publish {

std::vector<PublishedFile> MakeCodeBundles(const std::vector<uint8_t>& moduleImage) {
  std::vector<PublishedFile> files;
  Engine::BundleWriter module;
  // Set before Write, which produces the bundle's bytes.
  module.deflate = false;
  module.AddText(ReleaseFormat::ModuleAsset, moduleImage);
  files.push_back({ReleaseFormat::ModuleBundle, module.Write()});
  for (const auto& [image, bundleName] : ReleaseFormat::MetadataImages) {
    std::string payload = MetadataPayload(image);
    // The span only views `payload`, which therefore has to outlive this call.
    std::vector<uint8_t> metadata = Engine::WriteMetadataImage(
        image, Engine::MetadataAbiTag(),
        std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    Engine::BundleWriter bundle;
    bundle.deflate = false;
    bundle.AddText(image, std::move(metadata));
    files.push_back({bundleName, bundle.Write()});
  }
  return files;
}

std::string MetadataPayload(const std::string& assemblyName) {
  return "Orvane supplementary metadata for " + assemblyName;
}

VersionInfo MakeManifest(const std::string& version, const std::vector<PublishedFile>& files) {
  VersionInfo manifest;
  manifest.version = version;
  for (const PublishedFile& file : files) {
    manifest.AddFileInfo(std::make_shared<VersionFileInfo>(file.path, Engine::Digest::Md5Hex(file.bytes),
                                                           file.bytes.size(), version));
  }
  return manifest;
}

std::string ManifestText(const VersionInfo& manifest) { return Engine::CsvWrite(manifest.CreateCsvFile()); }

void WriteFiles(const std::filesystem::path& folder, const std::vector<PublishedFile>& files, bool flush) {
  for (const PublishedFile& file : files) {
    std::filesystem::path target = folder / file.path;
    // A path may have several parts: for "a/b.bin" this makes folder/a, and it does nothing when
    // the folder exists.
    std::filesystem::create_directories(target.parent_path());
    Engine::WriteFileAtomic(target.string(), file.bytes, flush);
  }
}

}  // namespace Orvane::Publish
