#include "engine/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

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

}  // namespace

int (*AtomicFileDetail::syncFile)(int fd) = ::fsync;

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, bool flush) {
  // The temporary name is unique within the process and across processes (pid); O_EXCL makes a
  // leftover from a crashed run a retry, never a file shared with another writer.
  static std::atomic<uint64_t> counter{0};
  static const std::string pid = std::to_string(::getpid());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + pid + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
}

void WriteFileAtomic(const std::string& path, std::string_view text, bool flush) {
  WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size()),
                  flush);
}

}  // namespace Engine
