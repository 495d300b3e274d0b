#include "engine/platform/File.h"

#include <fcntl.h>
#include <sys/syscall.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "engine/platform/ThreadPool.h"

namespace Engine {
namespace {

// An open file and what fstat says of it.
struct Opened {
  UniqueFd fd;
  struct stat info {};
};

std::optional<FileError> Open(const std::string& path, Opened& opened, FollowLinks follow = FollowLinks::Yes) {
  opened.fd = follow == FollowLinks::Yes ? OpenForReading(path)
                                         : UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!opened.fd) return FileError{FileError::Step::Open, errno};
  if (::fstat(opened.fd.get(), &opened.info) != 0) return FileError{FileError::Step::Status, errno};
  if (S_ISDIR(opened.info.st_mode)) return FileError{FileError::Step::Folder, EISDIR};
  return std::nullopt;
}

uint64_t SizeHint(const struct stat& info) { return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0; }

// Reads the open file to its end into `out`.
std::optional<FileError> ReadOpened(const Opened& opened, std::string& out, uint64_t maxBytes) {
  const uint64_t size = SizeHint(opened.info);
  if (maxBytes != 0 && size > maxBytes) return FileError{FileError::Step::TooBig, EFBIG};
  std::string bytes;
  size_t filled = 0;
  try {
    bytes.reserve(size > 0 ? size + 1 : 64 * 1024);  // one spare byte notices a file that grew
    PreferHugePages(bytes);
    bytes.resize(bytes.capacity());
    while (true) {
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      long got = ReadSome(opened.fd.get(), bytes.data() + filled, bytes.size() - filled);
      if (got < 0) return FileError{FileError::Step::Read, errno};
      if (got == 0) break;
      filled += static_cast<size_t>(got);
      if (maxBytes != 0 && filled > maxBytes) return FileError{FileError::Step::TooBig, EFBIG};
      // A regular file that gives less than was asked is at its end: no second read to learn it.
      if (S_ISREG(opened.info.st_mode) && size > 0 && filled < bytes.size() && filled >= size) break;
    }
  } catch (const std::bad_alloc&) {
    return FileError{FileError::Step::Read, ENOMEM};
  }
  bytes.resize(filled);
  out = std::move(bytes);
  return std::nullopt;
}

// The filesystem_error the throwing readers raise for `failed`.
[[noreturn]] void Throw(const char* owner, const std::string& path, const FileError& failed) {
  const char* what = "read failed";
  switch (failed.step) {
    case FileError::Step::Open: what = "cannot open"; break;
    case FileError::Step::Status: what = "cannot stat"; break;
    case FileError::Step::Folder: what = "is a folder"; break;
    case FileError::Step::Read: what = "read failed"; break;
    case FileError::Step::TooBig: what = "too big"; break;
  }
  throw std::filesystem::filesystem_error(std::string(owner) + ": " + what, path,
                                          std::error_code(failed.error, std::generic_category()));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string FileError::reason() const { return std::strerror(error); }

UniqueFd OpenForReading(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

UniqueFd OpenBelowWithoutLinks(const std::string& root, const std::string& relative) {
  UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return {};
  // O_NONBLOCK: a FIFO in the tree must not hang the caller; regular files ignore it.
  return OpenBelowWithoutLinks(folder.get(), relative, O_RDONLY | O_NONBLOCK);
}

UniqueFd OpenBelowWithoutLinks(int folder, const std::string& relative, int flags) {
  flags |= O_CLOEXEC;
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return UniqueFd(static_cast<int>(fd));
#endif
  // Kernels before 5.6 (and systems without openat2): part by part, each opened without
  // following a link.
  UniqueFd held;  // the folder reached so far, once past `folder`
  int at = folder;
  size_t begin = 0;
  for (;;) {
    const size_t slash = relative.find('/', begin);
    const bool last = slash == std::string::npos;
    const std::string part = relative.substr(begin, last ? std::string::npos : slash - begin);
    if (part.empty() || part == "..") {
      errno = EXDEV;  // the same refusal RESOLVE_BENEATH gives
      return {};
    }
    // O_NOFOLLOW makes a link fail with ELOOP (O_PATH would open the link itself instead).
    const int partFlags = last ? flags & ~O_PATH : O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    UniqueFd next(::openat(at, part.c_str(), partFlags | O_NOFOLLOW));
    if (!next && errno == ENOTDIR) {
      // Linux checks O_DIRECTORY before O_NOFOLLOW: a link to a folder gives ENOTDIR. Say ELOOP,
      // as openat2 does for any link on the way.
      struct stat st;
      if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
      else errno = ENOTDIR;
    }
    if (!next || last) return next;
    held = std::move(next);
    at = held.get();
    begin = slash + 1;
  }
}

long ReadSome(int fd, void* buffer, size_t size) {
  while (true) {
    ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

std::optional<FileError> ReadFileInto(const std::string& path, std::string& out, uint64_t maxBytes,
                                      FollowLinks follow) {
  Opened opened;
  if (auto failed = Open(path, opened, follow)) return failed;
  return ReadOpened(opened, out, maxBytes);
}

std::optional<FileError> ReadFileChunks(const std::string& path, size_t chunkBytes,
                                        const std::function<void(const char*, size_t)>& consume) {
  Opened opened;
  if (auto failed = Open(path, opened)) return failed;
  size_t bufferSize = chunkBytes;
  if (S_ISREG(opened.info.st_mode)) {
    // One byte more than the file so that a small file needs one read plus the end-of-file read.
    if (SizeHint(opened.info) < chunkBytes) bufferSize = static_cast<size_t>(SizeHint(opened.info)) + 1;
    ::posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) return FileError{FileError::Step::Read, ENOMEM};
  while (true) {
    long got = ReadSome(opened.fd.get(), buffer.get(), bufferSize);
    if (got < 0) return FileError{FileError::Step::Read, errno};
    if (got == 0) return std::nullopt;
    consume(buffer.get(), static_cast<size_t>(got));
  }
}

namespace {

// Reads [0, size) of a regular file in parts side by side (pread): the buffer's fresh pages are
// then cleared and filled on several threads. `size` once every part is read whole and the
// file offset is past them; 0 otherwise (the file shrank, a read failed: nothing read counts,
// and the offset, which pread leaves alone, is still 0).
size_t ReadInParts(int fd, char* buffer, size_t size) {
  constexpr size_t Part = size_t{2} << 20;
  std::atomic<bool> whole{true};
  ThreadPool::ForEach((size + Part - 1) / Part, [fd, buffer, size, &whole](size_t i) {
    size_t at = i * Part;
    const size_t end = size - at < Part ? size : at + Part;
    while (at < end) {
      ssize_t got = ::pread(fd, buffer + at, end - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        whole = false;
        return;
      }
      at += static_cast<size_t>(got);
    }
  });
  if (!whole || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return 0;
  return size;
}

}  // namespace

std::optional<FileError> ReadFileToRoom(const std::string& path,
                                        const std::function<char*(size_t bytes, size_t kept)>& room,
                                        size_t& filled, FollowLinks follow) {
  Opened opened;
  if (auto failed = Open(path, opened, follow)) return failed;
  filled = 0;
  try {
    size_t capacity = static_cast<size_t>(SizeHint(opened.info)) + 1;
    if (!S_ISREG(opened.info.st_mode) || capacity == 1) capacity = 64 * 1024;
    char* buffer = room(capacity, 0);
    // A large file's bytes as it was opened, then the loop reads on from there.
    constexpr size_t InPartsFrom = size_t{4} << 20;
    if (S_ISREG(opened.info.st_mode) && capacity - 1 >= InPartsFrom)
      filled = ReadInParts(opened.fd.get(), buffer, capacity - 1);
    while (true) {
      if (filled == capacity) {
        capacity *= 2;
        buffer = room(capacity, filled);
      }
      long got = ReadSome(opened.fd.get(), buffer + filled, capacity - filled);
      if (got < 0) return FileError{FileError::Step::Read, errno};
      if (got == 0) break;
      filled += static_cast<size_t>(got);
      // A regular file that gives less than was asked is at its end: no second read to learn it.
      const uint64_t size = SizeHint(opened.info);
      if (S_ISREG(opened.info.st_mode) && size > 0 && filled < capacity && filled >= size) break;
    }
  } catch (const std::bad_alloc&) {
    return FileError{FileError::Step::Read, ENOMEM};
  }
  return std::nullopt;
}

void ThrowFileError(const char* owner, const std::string& path, const FileError& failed) {
  Throw(owner, path, failed);
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  if (auto failed = ReadFileInto(path, text)) Throw("ReadWholeFile", path, *failed);
  return text;
}

MappedFile::MappedFile(const std::string& path) {
  Opened opened;
  if (auto failed = Open(path, opened)) Throw("MappedFile", path, *failed);
  const struct stat& st = opened.info;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, opened.fd.get(), 0);
    if (map != MAP_FAILED) {
      map_ = map;
      mapSize_ = static_cast<size_t>(st.st_size);
      ::madvise(map_, mapSize_, MADV_SEQUENTIAL);
      text_ = std::string_view(static_cast<const char*>(map_), mapSize_);
      return;
    }
  }
  if (auto failed = ReadOpened(opened, copy_, 0)) Throw("MappedFile", path, *failed);
  text_ = copy_;
}

MappedFile::~MappedFile() {
  if (map_) ::munmap(map_, mapSize_);
}

void PreferHugePages(void* data, size_t capacity) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HugePage = 2 * 1024 * 1024;
  if (capacity < 2 * HugePage) return;
  auto begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t start = (begin + HugePage - 1) & ~(HugePage - 1);
  uintptr_t end = (begin + capacity) & ~(HugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)capacity;
#endif
}

void PreferHugePages(std::string& buffer) { PreferHugePages(buffer.data(), buffer.capacity()); }

}  // namespace Engine
