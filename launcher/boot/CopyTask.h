#pragma once
// CopyTask: copies one first-start file from the package data folder into the persistent data
// folder. The copy is written to a temporary file and renamed into place, so a crash or a full
// disk never leaves a partial file that later starts would take as copied. A symbolic link in
// the package, on the file or on a folder of its path, is not followed: the entry is refused
// with an error line. Copies are owner-only.

#include <cstdint>
#include <string>

#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"
#include "launcher/config/PathAndName.h"

namespace Orvane {

class ORVANE_API CopyTask {
 public:
  // The copy as a frame routine; `index` and `count` place the entry in its list (unused).
  Engine::Routine CopyFile(PathAndName config, int32_t index, int32_t count);
  // Creates the folder, with missing parents, when it does not exist (owner-only, 0700).
  static void MakeSureFolderExists(const std::string& folderPath);
  // A "file://" address for a local path (bytes outside the unreserved set percent-encoded).
  static std::string FileUri(const std::string& path);
};

}  // namespace Orvane
