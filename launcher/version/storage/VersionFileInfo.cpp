#include "launcher/version/storage/VersionFileInfo.h"

#include <utility>

namespace Orvane {

VersionFileInfo::VersionFileInfo(RowText path, RowText md5, uint64_t size, RowText version)
    : path(std::move(path)), md5(std::move(md5)), size(size), version(std::move(version)) {}

void VersionFileInfo::Reset(RowText md5, uint64_t size) {
  this->md5 = std::move(md5);
  this->size = size;
}

}  // namespace Orvane
