#pragma once
// The one file reader: an owned descriptor, a whole file read into memory, a file read in chunks,
// and a file mapped read-only.
//
//   std::string bytes;
//   if (std::optional<FileError> failed = ReadFileInto(path, bytes, maxBytes)) ... failed->text() ...
//
// Sizes the file system reports are hints only: files under /proc report 0 and have content, a
// file may grow or shrink while it is read; reading always goes to the end of the file.
// Interrupted reads (EINTR) are retried. A folder is refused as EISDIR.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

// A file descriptor closed when its owner goes. Move-only; -1 holds nothing.
class ORVANE_API UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds (errors of close are not reported) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where reading a file failed, and the errno-style code for it.
struct ORVANE_API FileError {
  enum class Step {
    Open,    // open() failed (missing file, no permission, ...)
    Status,  // fstat() failed
    Folder,  // the path is a folder (error EISDIR)
    Read,    // read() failed, or no memory for the content (ENOMEM)
    TooBig,  // larger than the limit given (error EFBIG)
  };
  Step step;
  int error;
  // strerror of the code: "No such file or directory".
  std::string reason() const;
};

// Opens `path` read-only (close-on-exec). Holds nothing when open() fails; errno tells why.
ORVANE_API UniqueFd OpenForReading(const std::string& path);

// Opens `relative`, a path below the folder `root`, read-only without following a symbolic link
// in any of its parts (the folders on the way included; `root` itself may be reached through
// links). Holds nothing when that fails; errno tells why, ELOOP for a link met on the way.
ORVANE_API UniqueFd OpenBelowWithoutLinks(const std::string& root, const std::string& relative);
// The same below the open folder `folder`, opened with `flags` (O_RDONLY, or O_PATH | O_DIRECTORY
// for a folder to open files of by name later; close-on-exec is added).
ORVANE_API UniqueFd OpenBelowWithoutLinks(int folder, const std::string& relative, int flags);
// read() that retries when interrupted: the bytes read, 0 at the end, -1 with errno on failure.
ORVANE_API long ReadSome(int fd, void* buffer, size_t size);

// Whether a read follows a symbolic link that the path names. An app's own files in its data
// folder are read with No: a link planted there (to a file of another's, to /dev/zero) fails the
// open with ELOOP instead of being read through; FIFOs do not block the reader then either.
enum class FollowLinks { Yes, No };

// The whole file into `out` (replacing its content; large files get huge pages where offered).
// `maxBytes` 0 = no limit; a larger file fails with TooBig without reading past the limit.
// Nothing on success.
ORVANE_API std::optional<FileError> ReadFileInto(const std::string& path, std::string& out, uint64_t maxBytes = 0,
                                                 FollowLinks follow = FollowLinks::Yes);

// The whole file in order, in pieces of at most `chunkBytes` handed to `consume`: for digests
// and other streaming readers. A small regular file takes one piece and one read past its end.
ORVANE_API std::optional<FileError> ReadFileChunks(const std::string& path, size_t chunkBytes,
                                        const std::function<void(const char*, size_t)>& consume);

// The whole file into storage of the caller's, for readers that keep the content where they
// keep what they make of it (a manifest's rows point into it): `room(bytes, kept)` returns
// `bytes` writable bytes whose first `kept` bytes hold what the room before held. Asked once
// for the size fstat reports plus one byte (which notices a file that grew), so a regular file
// takes one read; asked again, for twice as much, each time the room is full. A `room` that throws std::bad_alloc fails the read with ENOMEM; other exceptions
// pass through. On success `filled` holds the file's length.
ORVANE_API std::optional<FileError> ReadFileToRoom(const std::string& path,
                                                   const std::function<char*(size_t bytes, size_t kept)>& room,
                                                   size_t& filled, FollowLinks follow = FollowLinks::Yes);

// Raises the std::filesystem::filesystem_error of a failed read for `path`: "<owner>: cannot
// open" (cannot stat, is a folder, read failed, too big), with the error's code.
[[noreturn]] ORVANE_API void ThrowFileError(const char* owner, const std::string& path, const FileError& failed);

// The whole content of a file. Throws std::filesystem::filesystem_error naming the file
// ("ReadWholeFile: cannot open", "... cannot stat", "... is a folder", "... read failed").
ORVANE_API std::string ReadWholeFile(const std::string& path);

// A file's whole content mapped read-only instead of copied, so reading a large file touches no
// fresh memory. Files that cannot be mapped (empty ones, pipes, /proc) are read into memory
// instead. The mapped file must be replaced by rename (as WriteFileAtomic does), never truncated
// in place while mapped. Throws std::filesystem::filesystem_error naming the file ("MappedFile:
// cannot open", ...) when it is missing or cannot be read.
class ORVANE_API MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Valid while this object lives.
  std::string_view text() const { return text_; }

 private:
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  std::string copy_;  // the content when it could not be mapped
  std::string_view text_;
};

// Backs a large buffer with huge pages where the kernel offers them: faulting in hundreds of MiB
// page by page costs more than filling them from a fast disk or link.
ORVANE_API void PreferHugePages(std::string& buffer);
// The same for any buffer of `capacity` bytes at `data` (not yet touched, to take effect).
ORVANE_API void PreferHugePages(void* data, size_t capacity);

}  // namespace Engine
