#pragma once
// PackageArchive: the files of an app package that is one archive (an APK-shaped zip whose
// assets/ folder holds the package data folder), read as Android reads them: through addresses
// of the form
//
//   jar:file://PATH!/assets/NAME        PATH the archive's absolute path (percent-encoded bytes
//                                       are decoded), NAME a file of the package data folder
//
// ReadLocal reads such an address or a plain local path alike, so that every reader of the
// package (the web request's local reads, picture decodes on a worker, the launcher's checks)
// takes both forms. Inside an archive the same rules hold as in a folder: an entry name must be a
// safe relative path (no "..", "." or empty part, no backslash, no NUL, not absolute), an entry
// stored as a symbolic link is refused, and what is read is capped.
//
// Archives are opened once and kept open for the life of the process, a few handles each, so
// several threads read one archive side by side (the first-start copy). Thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/platform/Export.h"
#include "engine/platform/File.h"

namespace Engine {

class ORVANE_API PackageArchive {
 public:
  // The address of a package data folder inside the archive at `path`: "jar:file://PATH!/assets".
  static std::string FolderAddress(const std::string& path);
  // The archive's path and the entry's name of a "jar:file://PATH!/ENTRY" address; none for any
  // other text.
  static std::optional<std::pair<std::string, std::string>> Split(std::string_view address);
  // Whether an address is of that form.
  static bool IsArchiveAddress(std::string_view address) { return Split(address).has_value(); }

  // The whole entry into `out`, at most `maxBytes` (0 = no limit; more fails with TooBig). An
  // entry that is missing fails at Open with ENOENT, an unsafe name with EINVAL, a link with
  // ELOOP, an archive that cannot be read with its reason; damage found while inflating fails at
  // Read with EIO.
  static std::optional<FileError> Read(const std::string& archive, const std::string& entry, std::string& out,
                                       uint64_t maxBytes = 0);
  // The entry in pieces of at most `chunkBytes`, in order, handed to `consume` (which returns
  // false to stop with ECANCELED). Errors as Read's.
  static std::optional<FileError> ReadChunks(const std::string& archive, const std::string& entry, size_t chunkBytes,
                                             const std::function<bool(const char*, size_t)>& consume);
  // Whether the archive holds a regular file under that entry name.
  static bool HasFile(const std::string& archive, const std::string& entry);
};

// The whole file at a local address into `out`: a plain path, or an archive address as above.
// `follow` applies to plain paths (an archive entry is never a link that is followed).
ORVANE_API std::optional<FileError> ReadLocal(const std::string& address, std::string& out, uint64_t maxBytes = 0,
                                              FollowLinks follow = FollowLinks::Yes);

}  // namespace Engine
