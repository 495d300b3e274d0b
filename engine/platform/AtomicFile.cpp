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

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::filesystem::filesystem_error("WriteFileAtomic: " + what, path,
                                          std::error_code(err, std::generic_category()));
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

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, bool flush, unsigned mode) {
  // The temporary name is unique within the process and across processes (pid); O_EXCL makes a
  // leftover from a crashed run a retry, never a file shared with another writer.
  static std::atomic<uint64_t> counter{0};
  static const std::string pid = std::to_string(::getpid());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + pid + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) Fail("cannot create a temporary file", path, errno);

  // Every failure from here closes the descriptor once and removes the temporary file.
  const char* failed = "write failed";
  int err = WriteAll(fd, bytes);
  if (err == 0 && flush && AtomicFileDetail::syncFile(fd) != 0) {
    err = errno;
    failed = "flush failed";
  }
  // close releases the descriptor even when it reports an error, so it is never retried.
  if (::close(fd) != 0 && err == 0) {
    err = errno;
    failed = "close failed";
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    Fail(failed, path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    Fail("rename failed", path, err);
  }
  // The rename itself lives in the folder: without its flush a power loss may take it back.
  if (flush) SyncFolder(ParentFolder(path));
}

void WriteFileAtomic(const std::string& path, std::string_view text, bool flush, unsigned mode) {
  WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size()),
                  flush, mode);
}

}  // namespace Engine
