#pragma once
// Writes a whole file so that a crash or a full disk never leaves a partial file behind:
// the bytes go to a temporary file in the same folder and the temporary file is renamed over the
// target. Readers see the old content or the new, nothing between. `flush` also forces the bytes
// to the disk before the rename (for the few files a power loss must not take back: the module,
// the manifest, settings); bulk copies leave it off, since a flush per file costs milliseconds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

// Throws std::filesystem::filesystem_error naming the target on any failure; the temporary
// file is removed then. The folder must exist.
ORVANE_API void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, bool flush = false);
ORVANE_API void WriteFileAtomic(const std::string& path, std::string_view text, bool flush = false);

// Copies what is left to read of the open file `source` to `path` the same way (temporary file,
// then rename), in the kernel (copy_file_range) where the file systems allow it. The folder of
// `path` is made, with its parents, when it is missing. Throws std::filesystem::filesystem_error
// naming `path` ("CopyFileAtomic: ...") on any failure, reading included; the temporary file is
// removed then.
ORVANE_API void CopyFileAtomic(int source, const std::string& path);

namespace AtomicFileDetail {
// The call that forces a file's bytes to the disk (::fsync). Tests put a failing one in its
// place, since a real fsync failure cannot be brought about on demand; nothing else sets it.
extern ORVANE_API int (*syncFile)(int fd);
}  // namespace AtomicFileDetail

}  // namespace Engine
