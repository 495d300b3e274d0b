#pragma once
// One entry of FileInfos.txt, the package's list of files the first start copies into the
// persistent data folder. Both paths are relative to the data root, with "/" between parts.

#include <string>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API PathAndName {
  std::string path;      // the file's folder; empty for a file at the root
  std::string pathName;  // the file's path: folder and name

  template <class M>
  void Map(M& m) {
    m("path", path);
    m("pathName", pathName);
  }
};

}  // namespace Orvane
