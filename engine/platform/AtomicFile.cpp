#include "engine/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "engine/platform/File.h"

namespace Engine {
namespace {

[[noreturn]] void Fail(const char* owner, const std::string& what, const std::string& path, int err) {
  throw std::filesystem::filesystem_error(std::string(owner) + ": " + what, path,
                                          std::error_code(err, std::generic_category()));
}
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  Fail("WriteFileAtomic", what, path, err);
}

// Writes all of bytes; 0, or the errno of the failing write.
int WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string ParentFolder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

constexpr std::string_view TempMark = ".tmp-";

}  // namespace

int (*AtomicFileDetail::syncFile)(int fd) = ::fsync;

// The name is unique within the process and across processes (pid); O_EXCL makes a leftover
// from a crashed run a retry, never a file shared with another writer.
int AtomicFileDetail::CreateTemporary(int folder, const std::string& name, std::string& temp, unsigned mode) {
  static std::atomic<uint64_t> counter{0};
  static const std::string pid = std::to_string(::getpid());
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = name + std::string(TempMark) + pid + "-" + std::to_string(counter++);
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) Fail("cannot open the folder to flush it", folder, errno);
  if (AtomicFileDetail::syncFile(fd.get()) != 0) Fail("folder flush failed", folder, errno);
}

void CreateFolders(const std::string& folder, unsigned mode) {
  std::filesystem::path at;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    at /= part;
    if (part.empty()) continue;
    if (::mkdir(at.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    const int err = errno;
    std::error_code ec;
    if (err != EEXIST || !std::filesystem::is_directory(at, ec))
      Fail("cannot create folder", at.string(), err == EEXIST ? ENOTDIR : err);
  }
}

bool IsAtomicTemporaryName(std::string_view name) {
  // <target>.tmp-<pid>-<counter>, both in decimal.
  const size_t mark = name.rfind(TempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view rest = name.substr(mark + TempMark.size());
  const size_t dash = rest.find('-');
  auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

size_t RemoveAtomicLeftovers(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string own = std::string(TempMark) + std::to_string(::getpid()) + "-";
  size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError) || !IsAtomicTemporaryName(name)) continue;
    if (name.find(own) != std::string::npos) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

namespace {


// Copies from `in` to `out` until the end of `in`: in the kernel while it can, else through a
// buffer (file systems without copy_file_range, or different ones on old kernels). 0, or the
// errno of the failing step; `failed` names it.
int CopyAll(int in, int out, const char*& failed) {
#ifdef __linux__
  bool inKernel = true;  // copy_file_range is Linux's
#endif
  for (;;) {
#ifdef __linux__
    if (inKernel) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        failed = "copy failed";
        return errno;
      }
      inKernel = false;
    }
#endif
    char buffer[64 * 1024];
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = "read failed";
      return errno;
    }
    if (n == 0) return 0;
    if (int err = WriteAll(out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer),
                                                         static_cast<size_t>(n)))) {
      failed = "write failed";
      return err;
    }
  }
}

// Closes the temporary file and renames it over `path`; removes it on any failure (`err` set
// by the caller's earlier step included) and throws.
void Finish(const char* owner, int fd, const std::string& temp, const std::string& path, int err,
            const char* failed) {
  // close releases the descriptor even when it reports an error, so it is never retried.
  if (::close(fd) != 0 && err == 0) {
    err = errno;
    failed = "close failed";
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    Fail(owner, failed, path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    Fail(owner, "rename failed", path, err);
  }
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, bool flush, unsigned mode) {
  std::string temp;
  int fd = AtomicFileDetail::CreateTemporary(AT_FDCWD, path, temp, mode);
  if (fd < 0) Fail("cannot create a temporary file", path, errno);

  // Every failure from here closes the descriptor once and removes the temporary file.
  const char* failed = "write failed";
  int err = WriteAll(fd, bytes);
  if (err == 0 && flush && AtomicFileDetail::syncFile(fd) != 0) {
    err = errno;
    failed = "flush failed";
  }
  Finish("WriteFileAtomic", fd, temp, path, err, failed);
  // The rename itself lives in the folder: without its flush a power loss may take it back.
  if (flush) SyncFolder(ParentFolder(path));
}

namespace {

// Renames `from` to `to` in `folder` unless `to` exists (EEXIST then). File systems without the
// no-replace rename get a look first, which leaves a short race open; the callers' targets are
// new files nobody else writes.
int RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  struct stat info {};
  if (::fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(folder, from.c_str(), folder, to.c_str());
}

#if defined(__linux__) && defined(O_TMPFILE)
// Whether linkat(fd, "", ..., AT_EMPTY_PATH) links an unnamed file for this process: kernels
// since 6.10 allow it to the file's opener, older ones only with CAP_DAC_READ_SEARCH. -1 unknown.
std::atomic<int> emptyPathLinks{-1};

// Gives the unnamed file `fd` the name `name` in `folder`; 0, or -1 with errno (EEXIST when the
// name is taken).
int LinkUnnamed(int fd, int folder, const std::string& name) {
  if (emptyPathLinks.load(std::memory_order_relaxed) != 0) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
      emptyPathLinks.store(1, std::memory_order_relaxed);
      return 0;
    }
    if (errno != ENOENT || emptyPathLinks.load(std::memory_order_relaxed) == 1) return -1;
  }
  // Without the right to link by descriptor, through the descriptor's name in /proc.
  const std::string byName = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, byName.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
  emptyPathLinks.store(0, std::memory_order_relaxed);
  return 0;
}
#endif

}  // namespace

bool PlaceFileAtomicAt(int folder, const std::string& name, const std::string& path, unsigned mode,
                       const std::function<int(int out, const char*& failed)>& fill) {
  constexpr const char* owner = "CopyFileAtomicAt";
  const char* failed = "";
#if defined(__linux__) && defined(O_TMPFILE)
  // An unnamed file needs no name of its own and leaves nothing behind whatever happens to the
  // process: it only appears, whole, when it is linked.
  UniqueFd unnamed(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (unnamed) {
    if (int err = fill(unnamed.get(), failed)) Fail(owner, failed, path, err);
    if (LinkUnnamed(unnamed.get(), folder, name) == 0) {
      if (::close(unnamed.release()) != 0) {
        const int err = errno;
        ::unlinkat(folder, name.c_str(), 0);
        Fail(owner, "close failed", path, err);
      }
      return true;
    }
    if (errno == EEXIST) return false;
    // No way to link it (no /proc either): filled again under a temporary name below.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    Fail(owner, "cannot create a temporary file", path, errno);
  }
#endif
  std::string temp;
  const int fd = AtomicFileDetail::CreateTemporary(folder, name, temp, mode);
  if (fd < 0) Fail(owner, "cannot create a temporary file", path, errno);
  int err = fill(fd, failed);
  // close releases the descriptor even when it reports an error, so it is never retried.
  if (::close(fd) != 0 && err == 0) {
    err = errno;
    failed = "close failed";
  }
  if (err == 0 && RenameWithoutReplacing(folder, temp, name) == 0) return true;
  if (err == 0) {
    err = errno;
    failed = "rename failed";
  }
  ::unlinkat(folder, temp.c_str(), 0);
  if (err == EEXIST && std::string_view(failed) == "rename failed") return false;
  Fail(owner, failed, path, err);
}

bool CopyFileAtomicAt(int source, int folder, const std::string& name, const std::string& path, unsigned mode) {
  const off_t start = ::lseek(source, 0, SEEK_CUR);
  bool again = false;  // a second fill reads the source from where the first began
  return PlaceFileAtomicAt(folder, name, path, mode, [&](int out, const char*& failed) {
    if (again && (start < 0 || ::lseek(source, start, SEEK_SET) < 0)) {
      failed = "link failed";
      return errno ? errno : EIO;
    }
    again = true;
    return CopyAll(source, out, failed);
  });
}

void WriteFileAtomic(const std::string& path, std::string_view text, bool flush, unsigned mode) {
  WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size()),
                  flush, mode);
}

}  // namespace Engine
