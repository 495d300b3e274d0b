#include "tools/serve/FileLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

namespace OrvaneServe {

namespace fs = std::filesystem;

namespace {

// Opens a regular file for reading; -1 with errno (EISDIR for anything not a regular file).
int OpenRegular(int at, const char* path, long (*opener)(int, const char*)) {
  const int fd = static_cast<int>(opener(at, path));
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
  ::close(fd);
  errno = EISDIR;
  return -1;
}

// One openat2 beneath the root: links inside the tree are followed, while any way out (a link
// that climbs out, an absolute link) fails with EXDEV for the full check to judge.
long OpenBeneath(int root, const char* relative) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, root, relative, &how, sizeof how);
#else
  (void)root;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

Lookup Resolve(const Root& served, std::string_view requestPath) {
  const fs::path& root = served.path;
  if (requestPath.find('\0') != std::string_view::npos) return {400, {}};

  fs::path relative;
  size_t begin = 0;
  while (begin <= requestPath.size()) {
    size_t end = requestPath.find('/', begin);
    if (end == std::string_view::npos) end = requestPath.size();
    std::string_view part = requestPath.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {403, {}};
    relative /= std::string(part);
  }
  if (relative.empty()) return {404, {}};

  // Most requests are settled by one call; links that lead out of the tree, and kernels without
  // openat2, take the path-by-path check below.
  int fd = OpenRegular(served.fd, relative.c_str(), OpenBeneath);
  if (fd >= 0) return {200, relative, fd};
  if (errno == EACCES) return {403, {}};
  if (errno != EXDEV && errno != ENOSYS) return {404, {}};

  std::error_code ec;
  fs::path resolved = fs::canonical(root / relative, ec);
  if (ec) return {ec == std::errc::permission_denied ? 403 : 404, {}};

  // A symbolic link inside the tree may point anywhere; only targets inside root are served.
  fs::path inside = resolved.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return {403, {}};
  fd = OpenRegular(AT_FDCWD, resolved.c_str(), [](int, const char* path) -> long { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return {errno == EACCES ? 403 : 404, {}};
  return {200, resolved, fd};
}

std::string ContentType(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".json", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".xml", "application/xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".zip", "application/zip"},
  };
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

namespace {

// A decimal number of digits only; false for anything else (or one past 64 bits).
bool Digits(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

Span ApplyRange(std::string_view header, uint64_t size) {
  const Span whole{200, 0, size};
  if (header.substr(0, 6) != "bytes=" || header.find(',') != std::string_view::npos) return whole;
  std::string_view range = header.substr(6);
  const size_t dash = range.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = range.substr(0, dash);
  const std::string_view to = range.substr(dash + 1);
  uint64_t first = 0;
  uint64_t last = size == 0 ? 0 : size - 1;
  if (from.empty()) {
    uint64_t suffix = 0;
    if (!Digits(to, suffix)) return whole;
    if (suffix == 0 || size == 0) return {416, 0, 0};
    first = suffix >= size ? 0 : size - suffix;
  } else {
    if (!Digits(from, first)) return whole;
    if (!to.empty()) {
      uint64_t end = 0;
      if (!Digits(to, end)) return whole;
      last = std::min(last, end);
    }
  }
  if (first >= size || first > last) return {416, 0, 0};
  return {206, first, last - first + 1};
}

}  // namespace OrvaneServe
