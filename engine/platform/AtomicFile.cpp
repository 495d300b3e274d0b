#include "engine/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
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

// Creates a new temporary file beside `path`; -1 with errno on failure. The name is unique
// within the process and across processes (pid); O_EXCL makes a leftover from a crashed run a
// retry, never a file shared with another writer.
int CreateTemporary(const std::string& path, std::string& temp, unsigned mode) {
  static std::atomic<uint64_t> counter{0};
  static const std::string pid = std::to_string(::getpid());
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path + std::string(TempMark) + pid + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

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
  int fd = CreateTemporary(path, temp, mode);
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

void CopyFileAtomic(int source, const std::string& path, unsigned mode) {
  std::string temp;
  int fd = CreateTemporary(path, temp, mode);
  if (fd < 0 && errno == ENOENT) {
    // The folder is missing (the usual case of a first copy into it): make it and try again,
    // rather than asking about the folder before every file.
    try {
      CreateFolders(ParentFolder(path), mode == OwnerOnlyFile ? OwnerOnlyFolder : 0755);
    } catch (const std::filesystem::filesystem_error& e) {
      Fail("CopyFileAtomic", "cannot make the folder", path, e.code().value());
    }
    fd = CreateTemporary(path, temp, mode);
  }
  if (fd < 0) Fail("CopyFileAtomic", "cannot create a temporary file", path, errno);
  const char* failed = "";
  int err = CopyAll(source, fd, failed);
  Finish("CopyFileAtomic", fd, temp, path, err, failed);
}

void WriteFileAtomic(const std::string& path, std::string_view text, bool flush, unsigned mode) {
  WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size()),
                  flush, mode);
}

}  // namespace Engine
