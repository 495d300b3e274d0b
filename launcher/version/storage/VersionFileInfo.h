#pragma once
// One row of a version manifest: a file of the downloadable content with its digest and size.
// Rows are shared between manifests and download queues (std::shared_ptr), never copied.

#include <cstdint>
#include <string_view>

#include "engine/platform/Export.h"
#include "launcher/version/storage/RowText.h"

namespace Orvane {

class ORVANE_API VersionFileInfo {
 public:
  RowText path;     // relative to the data root, "/" between folders; the row's key (case matters)
  RowText md5;      // digest as text; only compared for exact equality (case matters)
  uint64_t size = 0;  // bytes
  RowText version;  // manifest version in which the file last changed; may be empty

  VersionFileInfo() = default;
  // Any texts: std::string, literals, views, RowTexts (each is copied).
  VersionFileInfo(std::string_view path, std::string_view md5, uint64_t size, std::string_view version);

  // Replaces md5 and size; path and version stay.
  void Reset(std::string_view md5, uint64_t size);
};

}  // namespace Orvane
