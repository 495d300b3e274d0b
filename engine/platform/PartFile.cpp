/*
 * Gathers bytes in a part file and renames it over its target once complete, so the target's name
 * never shows a half-written file. Open resumes a part at a given length and OpenTemporary starts
 * a new one; Append then writes at the descriptor's offset, and Commit or Remove ends the work.
 * Commit does not flush, so Sync has to come before it where the data must reach the disk before
 * the rename.
 */
#include "engine/platform/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/platform/AtomicFile.h"

namespace Engine {

bool PartFile::Open(const std::string& path, uint64_t keep, unsigned mode) {
  // A part is the file's own: a link planted under its name (symbolic, or a second name of
  // another file) is not written through, and a FIFO does not block the open.
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(mode)));
  path_ = path;
  size_ = writtenBackTo_ = 0;
  struct stat info {};
  if (fd_ && (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    fd_.reset();
    errno = ELOOP;
    return false;
  }
  if (!fd_ || ::ftruncate(fd_.get(), static_cast<off_t>(keep)) != 0 ||
      ::lseek(fd_.get(), static_cast<off_t>(keep), SEEK_SET) < 0) {
    // Closing the descriptor may overwrite errno, so the cause is saved across it.
    const int err = errno;
    fd_.reset();
    errno = err;
    return false;
  }
  size_ = writtenBackTo_ = keep;
  return true;
}

bool PartFile::OpenTemporary(const std::string& target, unsigned mode) {
  fd_.reset(AtomicFileDetail::CreateTemporary(AT_FDCWD, target, path_, mode));
  size_ = writtenBackTo_ = 0;
  return static_cast<bool>(fd_);
}

bool PartFile::Append(std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t n = ::write(fd_.get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take less than asked: if 10 of 25 bytes go out, the loop continues with the
    // other 15.
    piece.remove_prefix(static_cast<size_t>(n));
    size_ += static_cast<uint64_t>(n);
  }
#ifdef __linux__
  // This only starts writeback of the range added since the last time, without waiting; it does
  // not replace Sync.
  if (writeBack && size_ - writtenBackTo_ >= WriteBackBytes) {
    ::sync_file_range(fd_.get(), static_cast<off_t>(writtenBackTo_), static_cast<off_t>(size_ - writtenBackTo_),
                      SYNC_FILE_RANGE_WRITE);
    writtenBackTo_ = size_;
  }
#endif
  return true;
}

bool PartFile::Restart() {
  // Truncating leaves the offset alone; without the seek, the next Append would leave a gap of
  // zeros at the start.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) < 0) return false;
  size_ = writtenBackTo_ = 0;
  return true;
}

bool PartFile::Sync() { return AtomicFileDetail::syncFile(fd_.get()) == 0; }

void PartFile::Commit(const std::string& target) {
  // close releases the descriptor even when it reports an error, so it is never retried.
  const char* failed = nullptr;
  int err = 0;
  if (::close(fd_.release()) != 0) {
    err = errno;
    failed = "PartFile: close failed";
  } else if (::rename(path_.c_str(), target.c_str()) != 0) {
    err = errno;
    failed = "PartFile: rename failed";
  }
  if (!failed) return;
  ::unlink(path_.c_str());
  throw std::filesystem::filesystem_error(failed, target, std::error_code(err, std::generic_category()));
}

void PartFile::Remove() {
  if (!fd_) return;
  fd_.reset();
  ::unlink(path_.c_str());
}

}  // namespace Engine
