#include "launcher/boot/detail/CopyTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/data/UrlEncode.h"
#include "engine/loop/Application.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/PackageArchive.h"
#include "engine/platform/Platform.h"
#include "engine/platform/ThreadPool.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

using Engine::Log;
using Engine::UniqueFd;

namespace {
// Already finished: awaiting it goes on at once while the frame's budget lasts, else next frame,
// so a long list of copies keeps the frames' pace.
struct Finished final : Engine::AsyncOperation {
  bool isDone() const override { return true; }
};

// The folder `folder` is the one the copy of `pathName` makes itself when it is missing.
bool IsParentOf(const std::string& folder, const std::string& pathName) {
  return pathName.size() > folder.size() && pathName.compare(0, folder.size(), folder) == 0 &&
         pathName[folder.size()] == '/' && pathName.find('/', folder.size() + 1) == std::string::npos;
}

// Copies entries from the package data folder into the persistent one, opening each folder once
// on either side and each file by name within it. Shared by the threads of one list.
// A package that is one archive (PackageArchive.h) has its entries read from the archive instead.
class Copier {
 public:
  Copier(std::string package, std::string persistent)
      : package_(std::move(package)), persistent_(std::move(persistent)), archive_(Engine::PackageArchive::Split(package_)) {
    if (archive_) return;
    packageFd_.reset(::open(package_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    packageError_ = packageFd_ ? 0 : errno;
  }

  // Copies `entry` unless a regular file is at its place; the lines to log, none when all went well.
  std::vector<std::string> Copy(const PathAndName& entry) {
    std::vector<std::string> lines;
    const std::string& pathName = entry.pathName;
    const size_t slash = pathName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : pathName.substr(0, slash);
    const std::string name = slash == std::string::npos ? pathName : pathName.substr(slash + 1);
    try {
      std::string failed;
      int target = Target(folder, false, failed);
      struct stat info {};
      if (target >= 0 && ::fstatat(target, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) return lines;
      if (archive_) return CopyFromArchive(entry, folder, name, target);

      UniqueFd source = OpenSource(folder, name);
      if (!source) {
        const int err = errno;
        const std::string path = PathUtil::Combine(package_, pathName);
        lines.push_back(CannotOpen(path, CopyTask::FileUri(path), err));
        return lines;
      }
      if ((target = PlaceFor(entry, folder, target, lines)) < 0) return lines;
      Engine::CopyFileAtomicAt(source.get(), target, name, PathUtil::Combine(persistent_, pathName), Engine::OwnerOnlyFile);
    } catch (const std::exception& e) {
      lines.push_back(e.what());
    }
    return lines;
  }

 private:
  // The line for a package file that cannot be opened.
  static std::string CannotOpen(const std::string& path, const std::string& uri, int err) {
    const std::string reason = err == ELOOP ? "a symbolic link is not followed" : std::strerror(err);
    return "Cannot open file " + path + ": " + reason + "uri = " + uri;
  }

  // The persistent folder the entry's file goes to, with the entry's own folder made first when
  // it names one; -1 (the reason in `lines`) when there is none. `target` is that folder when it
  // is open already.
  int PlaceFor(const PathAndName& entry, const std::string& folder, int target, std::vector<std::string>& lines) {
    if (!entry.path.empty() && !IsParentOf(entry.path, entry.pathName)) {
      try {
        CopyTask::MakeSureFolderExists(PathUtil::Combine(persistent_, entry.path));
      } catch (const std::exception& e) {
        lines.push_back(e.what());
      }
    }
    std::string failed;
    if (target < 0) target = Target(folder, true, failed);
    if (target < 0) lines.push_back(failed);
    return target;
  }

  // Copy's part for an archive package: the entry `pathName` below the archive's folder.
  std::vector<std::string> CopyFromArchive(const PathAndName& entry, const std::string& folder, const std::string& name,
                                           int target) {
    std::vector<std::string> lines;
    const std::string& pathName = entry.pathName;
    const std::string inArchive = archive_->second.empty() ? pathName : archive_->second + "/" + pathName;
    const std::string address = package_ + "/" + pathName;
    if (!Engine::PackageArchive::HasFile(archive_->first, inArchive)) {
      // The reason, as the read itself gives it (missing, a link, not a file).
      std::string ignored;
      std::optional<Engine::FileError> failed = Engine::PackageArchive::Read(archive_->first, inArchive, ignored, 1);
      lines.push_back(CannotOpen(address, address, failed ? failed->error : ENOENT));
      return lines;
    }
    if ((target = PlaceFor(entry, folder, target, lines)) < 0) return lines;
    Engine::PlaceFileAtomicAt(target, name, PathUtil::Combine(persistent_, pathName), Engine::OwnerOnlyFile,
                              [&](int out, const char*& failed) {
                                int err = 0;
                                std::optional<Engine::FileError> read = Engine::PackageArchive::ReadChunks(
                                    archive_->first, inArchive, 256 * 1024, [&](const char* piece, size_t size) {
                                      while (size > 0) {
                                        const ssize_t n = ::write(out, piece, size);
                                        if (n < 0 && errno == EINTR) continue;
                                        if (n < 0) {
                                          err = errno;
                                          return false;
                                        }
                                        piece += n;
                                        size -= static_cast<size_t>(n);
                                      }
                                      return true;
                                    });
                                if (err) {
                                  failed = "write failed";
                                  return err;
                                }
                                if (read) {
                                  failed = "read failed";
                                  return read->error;
                                }
                                return 0;
                              });
    return lines;
  }

  struct Folder {
    UniqueFd source;       // the package's folder, opened without following links
    int sourceError = -1;  // errno of opening it; -1 before the first try
    UniqueFd target;       // the persistent folder, once it exists
  };

  // The folder's record, made on first use; records live as long as the copier. Under mutex_.
  Folder& At(const std::string& folder) {
    std::unique_ptr<Folder>& at = folders_[folder];
    if (!at) at = std::make_unique<Folder>();
    return *at;
  }

  // The file `name` of the package's `folder`, opened read-only without following a link on the
  // way; nothing, with errno, when that fails.
  UniqueFd OpenSource(const std::string& folder, const std::string& name) {
    int at = packageFd_.get();
    if (!folder.empty()) {
      std::lock_guard lock(mutex_);
      Folder& record = At(folder);
      if (record.sourceError < 0) {
        record.source = Engine::OpenBelowWithoutLinks(packageFd_.get(), folder, O_PATH | O_DIRECTORY);
        record.sourceError = record.source ? 0 : errno;
      }
      if (!record.source) {
        errno = record.sourceError;
        return {};
      }
      at = record.source.get();
    } else if (!packageFd_) {
      errno = packageError_;
      return {};
    }
    // O_NONBLOCK: a FIFO in the package must not hang the copy; regular files ignore it.
    return UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }

  // The persistent `folder` (links followed, as in any path there); made with its missing parents
  // when `make` is set. -1 when it is missing (and not made), with the line to log in `failed`.
  int Target(const std::string& folder, bool make, std::string& failed) {
    std::lock_guard lock(mutex_);
    Folder& record = At(folder);
    if (record.target) return record.target.get();
    const std::string path = folder.empty() ? persistent_ : PathUtil::Combine(persistent_, folder);
    record.target.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!record.target && errno == ENOENT && make) {
      try {
        Engine::CreateFolders(path, Engine::OwnerOnlyFolder);
      } catch (const std::filesystem::filesystem_error& e) {
        failed = "CopyTask: cannot make the folder " + path + ": " + e.code().message();
        return -1;
      }
      record.target.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!record.target && make) failed = "CopyTask: cannot open the folder " + path + ": " + std::strerror(errno);
    return record.target ? record.target.get() : -1;
  }

  const std::string package_;
  const std::string persistent_;
  const std::optional<std::pair<std::string, std::string>> archive_;  // the archive and its folder, for one
  UniqueFd packageFd_;
  int packageError_ = 0;
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
};

// One list being copied: entries are taken in list order by whichever thread is free.
struct Batch {
  Batch(std::vector<PathAndName> list)
      : copier(Engine::Platform::packageDataPath(), Engine::Platform::persistentDataPath()),
        entries(std::move(list)),
        lines(entries.size()) {}

  // Copies the next entry; false once none is left or the list was given up.
  bool CopyNext() {
    if (stop.load(std::memory_order_relaxed)) return false;
    const size_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= entries.size()) return false;
    try {
      lines[index] = copier.Copy(entries[index]);
    } catch (const std::exception& e) {  // no memory for a line: the entry is reported bare
      lines[index] = {std::string("CopyTask: ") + e.what()};
    }
    return true;
  }

  Copier copier;
  const std::vector<PathAndName> entries;
  std::vector<std::vector<std::string>> lines;  // per entry, written by the thread that copied it
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
};

// The threads copying one list, awaitable from the routine: done once every one has run out of
// entries. They are threads of their own, not the pool's: the pool's threads stay free for the
// jobs that must not wait for a copy (a flush, the splash screen), and a machine of two cores
// still copies on two threads while the main thread sleeps between frames.
class Copiers final : public Engine::AsyncOperation {
 public:
  Copiers(std::shared_ptr<Batch> batch, int count)
      : batch_(std::move(batch)), left_(std::make_shared<std::atomic<int>>(count)) {
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([batch = batch_, left = left_] {
          while (batch->CopyNext()) {
          }
          left->fetch_sub(1, std::memory_order_release);
        });
      } catch (const std::system_error&) {  // no more threads to be had: fewer copy
        left_->fetch_sub(count - i, std::memory_order_release);
        break;
      }
    }
  }
  // A routine destroyed before the copy ended stops the list and leaves the threads to finish
  // the file each holds; they share the batch and the count, not this object.
  ~Copiers() override {
    batch_->stop = true;
    for (std::thread& thread : threads_) {
      if (isDone()) thread.join();
      else thread.detach();
    }
  }
  bool isDone() const override { return left_->load(std::memory_order_acquire) == 0; }

 private:
  std::shared_ptr<Batch> batch_;
  std::shared_ptr<std::atomic<int>> left_;
  std::vector<std::thread> threads_;
};

}  // namespace

Engine::Routine CopyTask::CopyFile(PathAndName config, int32_t, int32_t) {
  {
    Copier copier(Engine::Platform::packageDataPath(), Engine::Platform::persistentDataPath());
    for (const std::string& line : copier.Copy(config)) Log::Error(line);
  }
  Finished done;  // in the routine's frame: a wait past the budget refers to it until next frame
  co_await done;
}

Engine::Routine CopyTask::CopyMissing(std::vector<PathAndName> entries) {
  if (entries.empty()) co_return;
  auto batch = std::make_shared<Batch>(std::move(entries));
  // Workers still copying when the routine goes finish their file and take no further one.
  struct StopOnExit {
    std::shared_ptr<Batch> batch;
    ~StopOnExit() { batch->stop = true; }
  } stopOnExit{batch};
  // As many copy threads as cores, up to MaxHelpers: the kernel copies one file at a time per
  // thread, and a thread alone leaves the disk idle between small files.
  const int cores = Engine::ThreadPool::Cores();
  const int count = batch->entries.size() >= HelpersFrom && cores > 1 ? std::min(MaxHelpers, cores) : 0;
  // With threads the main thread only waits: a create can stall on the file system's journal
  // for tens of milliseconds, which a frame must not take.
  if (count > 0) {
    Copiers copiers(batch, count);
    co_await copiers;
  }
  // A short list, one on a machine without threads, or what no thread could be had for, is
  // copied on the main thread while each frame's budget lasts.
  while (batch->CopyNext())
    if (!Engine::Application::WithinFrameBudget()) co_await Engine::NextFrame{};
  for (const std::vector<std::string>& lines : batch->lines)
    for (const std::string& line : lines) Log::Error(line);
}

void CopyTask::MakeSureFolderExists(const std::string& folderPath) {
  if (!std::filesystem::exists(folderPath)) Engine::CreateFolders(folderPath, Engine::OwnerOnlyFolder);
}

std::string CopyTask::PackageFileAddress(const std::string& name) {
  const std::string& package = Engine::Platform::packageDataPath();
  if (Engine::PackageArchive::IsArchiveAddress(package)) return package + "/" + name;
  return FileUri(PathUtil::Combine(package, name));
}

std::string CopyTask::FileUri(const std::string& path) { return "file://" + Engine::PathEncode(path); }

}  // namespace Orvane
