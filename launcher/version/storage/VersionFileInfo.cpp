/*
 * Fills a manifest row from text views; Reset leaves path alone, so a row already held by an index
 * keeps its key.
 */
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

VersionFileInfo::VersionFileInfo(std::string_view path, std::string_view md5, uint64_t size,
                                 std::string_view version)
    : path(path), md5(md5), size(size), version(version) {}

void VersionFileInfo::Reset(std::string_view md5, uint64_t size) {
  this->md5 = md5;
  this->size = size;
}

}  // namespace Orvane
