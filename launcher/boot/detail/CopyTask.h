#pragma once
// CopyTask: copies first-start files from the package data folder into the persistent data
// folder. Each copy is written to an unnamed (or temporary) file and only given its name once
// whole, so a crash or a full disk never leaves a partial file that later starts would take as
// copied; a file that exists in the persistent folder is never replaced. A symbolic link in the
// package, on the file or on a folder of its path, is not followed: the entry is refused with an
// error line. Copies are owner-only. A package that is one archive (an APK-shaped zip) has its
// entries read from the archive, under the same rules (PackageArchive.h).
//
// CopyMissing copies a long list on a few threads of its own, one per core up to MaxHelpers, a
// short one in slices of frames on the main thread (the kernel copies one file at a time per
// thread; a single thread leaves the disk idle between small files), so a first start of
// thousands of files costs few frames, each short.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"
#include "launcher/config/PathAndName.h"

namespace Orvane {

class ORVANE_API CopyTask {
 public:
  // The copy of one file as a frame routine; `index` and `count` place the entry in its list
  // (unused). A file already at the entry's place is left as it is.
  Engine::Routine CopyFile(PathAndName config, int32_t index, int32_t count);
  // Copies the entries whose file the persistent data folder lacks (a regular file there counts;
  // anything else at that place is an error), in no set order; ends when each one is copied or
  // has failed. Failures are logged as CopyFile logs them, in list order, at the end. The
  // entries' paths must be safe relative paths (PathUtil::IsSafeRelativePath). Destroying the
  // routine stops the workers after the files they are copying.
  static Engine::Routine CopyMissing(std::vector<PathAndName> entries);
  // Copy threads CopyMissing uses at most (one per core up to this), and the list length from
  // which it uses them (a short list is copied within its frame on the main thread).
  static constexpr int MaxHelpers = 4;
  static constexpr size_t HelpersFrom = 64;

  // Creates the folder, with missing parents, when it does not exist (owner-only, 0700).
  static void MakeSureFolderExists(const std::string& folderPath);
  // A "file://" address for a local path (bytes outside the unreserved set percent-encoded).
  static std::string FileUri(const std::string& path);
  // The address the web request reads a file of the package data folder at: its "file://"
  // address, or within an archive package its archive address ("jar:file://...!/assets/NAME").
  static std::string PackageFileAddress(const std::string& name);
};

}  // namespace Orvane
