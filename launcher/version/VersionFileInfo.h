#pragma once
// One row of a version manifest: a file of the downloadable content with its digest and size.
// Rows are shared between manifests and download queues (std::shared_ptr), never copied.

#include <cstdint>
#include <string>

namespace Orvane {

class VersionFileInfo {
 public:
  std::string path;     // relative to the data root, "/" between folders; the row's key (case matters)
  std::string md5;      // digest as text; only compared for exact equality (case matters)
  uint64_t size = 0;    // bytes
  std::string version;  // manifest version in which the file last changed; may be empty

  VersionFileInfo() = default;
  VersionFileInfo(std::string path, std::string md5, uint64_t size, std::string version);

  // Replaces md5 and size; path and version stay.
  void Reset(std::string md5, uint64_t size);
};

}  // namespace Orvane
