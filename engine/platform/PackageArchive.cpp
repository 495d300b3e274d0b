#include "engine/platform/PackageArchive.h"

#include <sys/stat.h>

// Builds without libzip (the browser page, until it has its own) read no archives: an archive
// address fails as a file that cannot be opened.
#ifndef ORVANE_PACKAGE_ARCHIVES
#define ORVANE_PACKAGE_ARCHIVES 1
#endif
#if ORVANE_PACKAGE_ARCHIVES
#include <zip.h>
#endif

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Engine {
namespace {

constexpr std::string_view Scheme = "jar:file://";
constexpr std::string_view Separator = "!/";
#if ORVANE_PACKAGE_ARCHIVES
constexpr size_t MaxIdleHandles = 8;  // per archive: as many as threads read it at once, about

// An entry name that stays inside the archive's tree: relative, no ".", ".." or empty part, no
// backslash, no NUL.
bool SafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t begin = 0;
  for (;;) {
    const size_t slash = name.find('/', begin);
    const std::string_view part = name.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

// libzip turns an entry's time into local time (mktime) when it opens an archive or describes an entry: glibc
// guards its time zone with a lock of its own that ThreadSanitizer cannot see, so those calls
// are made one at a time. Reading an entry's bytes goes on side by side.
std::mutex& MetadataLock() {
  static std::mutex lock;
  return lock;
}

// Open handles of the archives read so far, by path; each handle is used by one thread at a time.
class Handles {
 public:
  static Handles& Get() {
    static Handles handles;
    return handles;
  }

  ~Handles() {
    for (auto& [path, idle] : idle_)
      for (zip_t* handle : idle) zip_discard(handle);
  }

  // A handle of the archive, or nullptr with errno (and the reason in `why`).
  zip_t* Acquire(const std::string& path, std::string& why) {
    {
      std::lock_guard lock(mutex_);
      std::vector<zip_t*>& idle = idle_[path];
      if (!idle.empty()) {
        zip_t* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    int code = 0;
    zip_t* handle = nullptr;
    {
      std::lock_guard lock(MetadataLock());
      handle = zip_open(path.c_str(), ZIP_RDONLY, &code);
    }
    if (!handle) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      why = zip_error_strerror(&error);
      const int sys = zip_error_code_system(&error);
      zip_error_fini(&error);
      errno = code == ZIP_ER_OPEN || code == ZIP_ER_READ ? (sys ? sys : EIO) : code == ZIP_ER_NOENT ? ENOENT : EINVAL;
    }
    return handle;
  }
  void Release(const std::string& path, zip_t* handle) {
    {
      std::lock_guard lock(mutex_);
      std::vector<zip_t*>& idle = idle_[path];
      if (idle.size() < MaxIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    zip_discard(handle);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<zip_t*>> idle_;
};

// A handle held for one read, given back when it goes.
class Held {
 public:
  Held(const std::string& path, std::string& why) : path_(path), handle_(Handles::Get().Acquire(path, why)) {}
  ~Held() {
    if (handle_) Handles::Get().Release(path_, handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  zip_t* get() const { return handle_; }

 private:
  const std::string& path_;
  zip_t* handle_;
};

// The index and stated size of a regular file entry; an error otherwise.
std::optional<FileError> Locate(zip_t* archive, const std::string& entry, zip_uint64_t& index, zip_uint64_t& size) {
  if (!SafeEntryName(entry)) return FileError{FileError::Step::Open, EINVAL};
  const zip_int64_t found = zip_name_locate(archive, entry.c_str(), 0);
  if (found < 0) return FileError{FileError::Step::Open, ENOENT};
  index = static_cast<zip_uint64_t>(found);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    // A link stored in the archive is not followed, whatever it points at.
    if (S_ISLNK(mode)) return FileError{FileError::Step::Open, ELOOP};
    if (S_ISDIR(mode)) return FileError{FileError::Step::Folder, EISDIR};
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::unique_lock lock(MetadataLock());
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return FileError{FileError::Step::Status, EIO};
  size = stat.size;
  return std::nullopt;
}

zip_file_t* Open(zip_t* archive, zip_uint64_t index) {
  std::lock_guard lock(MetadataLock());
  return zip_fopen_index(archive, index, 0);
}

// Reads the open entry to its end (so that its CRC is checked) in pieces into `consume`; no more
// than `size` bytes may come (the stated size can lie).
std::optional<FileError> Drain(zip_file_t* file, zip_uint64_t size, size_t chunkBytes,
                               const std::function<bool(const char*, size_t)>& consume) {
  std::vector<char> buffer(std::max<size_t>(1, std::min<zip_uint64_t>(chunkBytes, size + 1)));
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) return FileError{FileError::Step::Read, EIO};
    if (got == 0) break;
    total += static_cast<zip_uint64_t>(got);
    if (total > size) return FileError{FileError::Step::Read, EIO};
    if (!consume(buffer.data(), static_cast<size_t>(got))) return FileError{FileError::Step::Read, ECANCELED};
  }
  if (total != size) return FileError{FileError::Step::Read, EIO};
  return std::nullopt;
}
#endif

}  // namespace

std::string PackageArchive::FolderAddress(const std::string& path) {
  return std::string(Scheme) + path + std::string(Separator) + "assets";
}

std::optional<std::pair<std::string, std::string>> PackageArchive::Split(std::string_view address) {
  if (address.size() < Scheme.size() || !std::equal(Scheme.begin(), Scheme.end(), address.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      }))
    return std::nullopt;
  address.remove_prefix(Scheme.size());
  const size_t split = address.find(Separator);
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  return std::make_pair(std::string(address.substr(0, split)), std::string(address.substr(split + Separator.size())));
}

#if ORVANE_PACKAGE_ARCHIVES
std::optional<FileError> PackageArchive::ReadChunks(const std::string& archive, const std::string& entry,
                                                    size_t chunkBytes,
                                                    const std::function<bool(const char*, size_t)>& consume) {
  std::string why;
  Held held(archive, why);
  if (!held.get()) return FileError{FileError::Step::Open, errno};
  zip_uint64_t index = 0, size = 0;
  if (std::optional<FileError> failed = Locate(held.get(), entry, index, size)) return failed;
  zip_file_t* file = Open(held.get(), index);
  if (!file) return FileError{FileError::Step::Open, EIO};
  std::optional<FileError> failed = Drain(file, size, chunkBytes, consume);
  zip_fclose(file);
  return failed;
}

std::optional<FileError> PackageArchive::Read(const std::string& archive, const std::string& entry, std::string& out,
                                              uint64_t maxBytes) {
  std::string why;
  Held held(archive, why);
  if (!held.get()) return FileError{FileError::Step::Open, errno};
  zip_uint64_t index = 0, size = 0;
  if (std::optional<FileError> failed = Locate(held.get(), entry, index, size)) return failed;
  if (maxBytes != 0 && size > maxBytes) return FileError{FileError::Step::TooBig, EFBIG};
  zip_file_t* file = Open(held.get(), index);
  if (!file) return FileError{FileError::Step::Open, EIO};
  std::string bytes;
  std::optional<FileError> failed;
  try {
    bytes.reserve(static_cast<size_t>(size));
    failed = Drain(file, size, 1 << 20, [&bytes](const char* piece, size_t n) {
      bytes.append(piece, n);
      return true;
    });
  } catch (const std::bad_alloc&) {
    failed = FileError{FileError::Step::Read, ENOMEM};
  }
  zip_fclose(file);
  if (!failed) out = std::move(bytes);
  return failed;
}

bool PackageArchive::HasFile(const std::string& archive, const std::string& entry) {
  std::string why;
  Held held(archive, why);
  if (!held.get()) return false;
  zip_uint64_t index = 0, size = 0;
  return !Locate(held.get(), entry, index, size);
}
#else
std::optional<FileError> PackageArchive::ReadChunks(const std::string&, const std::string&, size_t,
                                                    const std::function<bool(const char*, size_t)>&) {
  return FileError{FileError::Step::Open, ENOTSUP};
}
std::optional<FileError> PackageArchive::Read(const std::string&, const std::string&, std::string&, uint64_t) {
  return FileError{FileError::Step::Open, ENOTSUP};
}
bool PackageArchive::HasFile(const std::string&, const std::string&) { return false; }
#endif

std::optional<FileError> ReadLocal(const std::string& address, std::string& out, uint64_t maxBytes, FollowLinks follow) {
  if (auto split = PackageArchive::Split(address)) return PackageArchive::Read(split->first, split->second, out, maxBytes);
  return ReadFileInto(address, out, maxBytes, follow);
}

}  // namespace Engine
