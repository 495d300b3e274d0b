/*
 * Builds a row from moved-in texts and lets its digest and size be replaced in place, so other
 * holders see the change.
 */
#include "launcher/version/VersionFileInfo.h"

#include <utility>

namespace Orvane {

VersionFileInfo::VersionFileInfo(std::string path, std::string md5, uint64_t size,
                                 std::string version)
    : path(std::move(path)), md5(std::move(md5)), size(size), version(std::move(version)) {}

void VersionFileInfo::Reset(std::string md5, uint64_t size) {
  this->md5 = std::move(md5);
  this->size = size;
}

}  // namespace Orvane
