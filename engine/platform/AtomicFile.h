#pragma once
// Writes a whole file so that a crash or a full disk never leaves a partial file behind:
// the bytes go to a temporary file in the same folder and the temporary file is renamed over the
// target. Readers see the old content or the new, nothing between. `flush` also forces the bytes
// to the disk before the rename and the folder (which holds the rename) after it, for the few
// files a power loss must not take back: the module, the manifest, settings; bulk copies leave it
// off, since a flush per file costs milliseconds. `mode` is the new file's permission bits
// (OwnerOnlyFile for what an app keeps in its data folder); the process's umask still applies.
//
// A process killed while writing leaves its temporary file ("<target>.tmp-<pid>-<n>") behind
// (CopyFileAtomicAt leaves none where the file system has unnamed files):
// RemoveAtomicLeftovers clears a folder of them at the next start.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

inline constexpr unsigned DefaultFileMode = 0644;
inline constexpr unsigned OwnerOnlyFile = 0600;    // files of an app's data folder
inline constexpr unsigned OwnerOnlyFolder = 0700;  // the data folder and the folders in it

// Throws std::filesystem::filesystem_error naming the target on any failure; the temporary
// file is removed then. The folder must exist.
ORVANE_API void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, bool flush = false,
                                unsigned mode = DefaultFileMode);
ORVANE_API void WriteFileAtomic(const std::string& path, std::string_view text, bool flush = false,
                                unsigned mode = DefaultFileMode);

// Copies what is left to read of the open file `source` into a new file `name` of the open folder
// `folder` (any descriptor of it, O_PATH included), whole or not at all, in the kernel
// (copy_file_range) where the file systems allow it. The bytes go to an unnamed file (O_TMPFILE)
// that is linked under `name` once complete; where the file system has no unnamed files, to a
// temporary file renamed into place. An entry that already exists under `name` is never
// replaced: the copy is dropped and false returned; true when the file was placed. No flush.
// Throws std::filesystem::filesystem_error naming `path` (the target's full path, for the text
// only) on any failure ("CopyFileAtomicAt: ..."), reading included; nothing is left behind then.
// Thread-safe: many copies may run at once.
ORVANE_API bool CopyFileAtomicAt(int source, int folder, const std::string& name, const std::string& path,
                                 unsigned mode = DefaultFileMode);

// The same with the bytes written by `fill(out, failed)` into the new file's descriptor (0, or an
// errno with `failed` set to what failed); `fill` may be called a second time, on a fresh file,
// where the first could not be linked.
ORVANE_API bool PlaceFileAtomicAt(int folder, const std::string& name, const std::string& path, unsigned mode,
                                  const std::function<int(int out, const char*& failed)>& fill);

// Forces a folder's entries (a rename into it, say) to the disk. Throws filesystem_error.
ORVANE_API void SyncFolder(const std::string& folder);

// Creates the folder and its missing parents, each new one with `mode`; existing ones are left
// as they are. Throws filesystem_error (also when a part is a file).
ORVANE_API void CreateFolders(const std::string& folder, unsigned mode = OwnerOnlyFolder);

// Whether a file name is one of WriteFileAtomic's temporary names ("x.tmp-123-4").
ORVANE_API bool IsAtomicTemporaryName(std::string_view fileName);
// Removes the temporary files that writers killed part way left in `folder` and the folders
// below it (links are not followed; this process's own are kept, as a write may be under way).
// Returns how many were removed; what cannot be listed or removed is passed over.
ORVANE_API size_t RemoveAtomicLeftovers(const std::string& folder);

namespace AtomicFileDetail {
// The call that forces a file's bytes to the disk (::fsync). Tests put a failing one in its
// place, since a real fsync failure cannot be brought about on demand; nothing else sets it.
extern ORVANE_API int (*syncFile)(int fd);
// Creates a new temporary file for `name` in `folder` (AT_FDCWD: `name` is a path), named
// "<name>.tmp-<pid>-<n>" into `temp`: its descriptor, or -1 with errno. For PartFile.
ORVANE_API int CreateTemporary(int folder, const std::string& name, std::string& temp, unsigned mode);
}  // namespace AtomicFileDetail

}  // namespace Engine
