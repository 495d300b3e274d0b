/*
 * Checks whole-file replacement, copying that refuses to replace, folder creation and cleanup of
 * leftovers on the real file system, with a TempDir for each test. Failures are provoked by scope
 * objects that change something the whole process shares, either the file size limit or the
 * syncFile hook, and put it back when they are destroyed. Several tests count the entries of
 * /proc/self/fd before and after the work to find leaked descriptors, and list the folder to find
 * stray names. Since limit, hook and descriptor count belong to the process, these tests cannot
 * run side by side in threads of one process.
 */
#include "engine/platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/File.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Engine::WriteFileAtomic;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Open descriptors of this process (the listing's own descriptor included, the same every time).
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The names come in whatever order the directory yields them, so a caller that expects more than
// one entry has to sort first.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Expects WriteFileAtomic to throw filesystem_error with `code`, naming `path`.
void ExpectWriteFails(const std::string& path, std::string_view bytes, bool flush, std::errc code) {
  try {
    WriteFileAtomic(path, bytes, flush);
    // Reached only if the call returned. ADD_FAILURE records the miss without throwing, so the
    // handler below does not see it.
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), code) << e.what();
    EXPECT_EQ(e.path1(), path);
  }
}

// Files may grow to `bytes` at most while this lives; a write beyond fails with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit drops: by default SIGXFSZ ends the process, and only with the
    // signal ignored does the write return EFBIG to the code under test.
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file size");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedSignal_);
  }
  // A copy would restore the saved state a second time, possibly while another limit is in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = SIG_DFL;
};

// A sync call that fails as a disk that lost the bytes would, for as long as this lives.
class FailingSync {
 public:
  FailingSync() : saved_(Engine::AtomicFileDetail::syncFile) {
    // The hook is a plain function pointer, so the lambda may capture nothing. It sets errno as a
    // real sync call does, and EIO is what the caller then sees as std::errc::io_error.
    Engine::AtomicFileDetail::syncFile = [](int) {
      errno = EIO;
      return -1;
    };
  }
  ~FailingSync() { Engine::AtomicFileDetail::syncFile = saved_; }
  FailingSync(const FailingSync&) = delete;
  FailingSync& operator=(const FailingSync&) = delete;

 private:
  int (*saved_)(int);
};

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string path = (dir / "file").string();
  for (bool flush : {false, true}) {
    // Each round goes from some text to nothing and then to binary, so a shorter content must
    // fully displace a longer one. The second round starts from the binary file left by the first.
    WriteFileAtomic(path, std::string_view("first"), flush);
    EXPECT_EQ(ReadFile(path), "first");
    WriteFileAtomic(path, std::string_view(""), flush);
    EXPECT_EQ(ReadFile(path), "");
    // The length is given because the second byte is NUL: built from the literal alone, the string
    // would end after "a".
    std::string binary("a\0\xff\n", 4);
    WriteFileAtomic(path, binary, flush);
    EXPECT_EQ(ReadFile(path), binary);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"});
}

TEST(AtomicFile, ReaderSeesTheOldContentOrTheNewWholeWhileTheFileIsRewritten) {
  TempDir dir;
  std::string path = (dir / "big").string();
  // Two contents of different sizes, each larger than one write of the page cache.
  const std::string oldText(3 << 20, 'o');
  const std::string newText((2 << 20) + 123, 'n');
  WriteFileAtomic(path, oldText);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // At least a few reads, also when the writer is done first.
    while (!done.load() || reads.load() < 20) {
      std::string seen = ReadFile(path);
      // A mix of both contents or a cut-off one equals neither string, as they differ in letter
      // and in size (3145728 and 2097275 bytes). Torn reads are counted here and judged after the
      // join.
      if (seen != oldText && seen != newText) ++torn;
      ++reads;
    }
  });
  // Even rounds write newText and odd ones oldText, so the last round, i = 99, leaves oldText,
  // which the check after the join expects.
  for (int i = 0; i < 100; ++i) WriteFileAtomic(path, i % 2 ? oldText : newText);
  done = true;
  reader.join();

  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(ReadFile(path), oldText);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big"});
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoDescriptorOrTemporaryFile) {
  TempDir dir;
  std::string path = (dir / "file").string();
  WriteFile(path, "old");
  size_t before = OpenDescriptors();
  {
    // The inner scope lifts the limit before the checks below. 64 KiB against a limit of 4096
    // bytes makes the write fail part way, not at its first byte.
    FileSizeLimit limit(4096);
    for (bool flush : {false, true}) ExpectWriteFails(path, std::string(64 * 1024, 'x'), flush, std::errc::file_too_large);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"});
}

TEST(AtomicFile, FailedFlushLeavesTheOldFileAndNoDescriptorOrTemporaryFile) {
  TempDir dir;
  std::string path = (dir / "file").string();
  WriteFile(path, "old");
  size_t before = OpenDescriptors();
  {
    FailingSync failing;
    ExpectWriteFails(path, "new", /*flush=*/true, std::errc::io_error);
    // Empty content must be synced as well: if the sync were skipped for zero bytes, this call
    // would succeed and the expectation would fail.
    ExpectWriteFails(path, "", /*flush=*/true, std::errc::io_error);
    // Succeeds although the hook still fails, which shows that the hook is not consulted without
    // flush. This is the content read back below.
    WriteFileAtomic(path, std::string_view("unflushed"), /*flush=*/false);  // no sync asked for
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFile(path), "unflushed");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"});
}

TEST(AtomicFile, FailedRenameOrMissingFolderLeavesNoDescriptorOrTemporaryFile) {
  TempDir dir;
  // The target is a folder holding a file: the rename over it fails.
  fs::path target = dir / "target";
  // WriteFile is relied on to make the missing "target" folder.
  WriteFile(target / "inside", "kept");
  size_t before = OpenDescriptors();
  for (bool flush : {false, true}) ExpectWriteFails(target.string(), "new", flush, std::errc::is_a_directory);
  // Here the failure comes earlier than in the loop above: with no parent folder there is nowhere
  // to put even a temporary file.
  ExpectWriteFails((dir / "missing" / "file").string(), "new", false, std::errc::no_such_file_or_directory);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFile(target / "inside"), "kept");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
}

// Records what each sync call was given, by the path its descriptor names, then syncs for real.
class RecordingSync {
 public:
  RecordingSync() : saved_(Engine::AtomicFileDetail::syncFile) {
    // The list is static and outlives each recorder, so entries of an earlier one have to go
    // first.
    Synced().clear();
    Engine::AtomicFileDetail::syncFile = [](int fd) {
      // The link is read at the time of the call because it follows renames: looked up later, the
      // temporary file would show its final name.
      Synced().push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
      return ::fsync(fd);
    };
  }
  ~RecordingSync() { Engine::AtomicFileDetail::syncFile = saved_; }
  RecordingSync(const RecordingSync&) = delete;
  RecordingSync& operator=(const RecordingSync&) = delete;
  // Static because the hook is a function pointer without an object to reach. The function-local
  // variable is created on first use.
  static std::vector<std::string>& Synced() {
    static std::vector<std::string> synced;
    return synced;
  }

 private:
  int (*saved_)(int);
};

TEST(AtomicFile, FlushSyncsTheFileThenItsFolderAndModeHolds) {
  TempDir dir;
  const std::string path = (dir / "file").string();
  RecordingSync recording;
  WriteFileAtomic(path, std::string_view("bytes"), /*flush=*/true, Engine::OwnerOnlyFile);
  // Taken as a copy, since the list itself is cleared below for the second write.
  const std::vector<std::string> synced = RecordingSync::Synced();
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_NE(synced[0].find("/file.tmp-"), std::string::npos) << "the bytes, before the rename: " << synced[0];
  // The kernel reports a path free of symbolic links, so the folder is made canonical before the
  // two are compared.
  EXPECT_EQ(fs::path(synced[1]), fs::canonical(dir.path())) << "then the folder that holds the rename";
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  RecordingSync::Synced().clear();
  WriteFileAtomic(path, std::string_view("bulk"));
  EXPECT_TRUE(RecordingSync::Synced().empty()) << "no flush asked for, none made";
}

TEST(AtomicFile, CreateFoldersMakesMissingOnesWithTheMode) {
  TempDir dir;
  fs::create_directories(dir / "kept");
  // Set explicitly, as the mode from create_directories depends on the umask. The result, 0750,
  // differs from the owner-only 0700 asked for next, so a change to the existing folder would
  // show.
  fs::permissions(dir / "kept", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  Engine::CreateFolders((dir / "kept" / "a" / "b").string(), Engine::OwnerOnlyFolder);
  EXPECT_EQ(fs::status(dir / "kept" / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "kept" / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
      << "an existing folder is left as it is";
  Engine::CreateFolders((dir / "kept" / "a").string());  // all there: nothing to do
  WriteFile(dir / "file", "x");
  // A regular file stands where a parent folder is needed, so this must throw instead of passing
  // for "already there".
  EXPECT_THROW(Engine::CreateFolders((dir / "file" / "sub").string()), fs::filesystem_error);
}

// The copy into an open folder: placed whole under its name, owner-only, from where the source's
// reading stands; never over an entry that is there.
TEST(AtomicFile, CopyAtPlacesANewFileAndNeverReplacesOne) {
  TempDir dir;
  WriteFile(dir / "source", "skip:the bytes");
  fs::create_directories(dir / "out");
  Engine::UniqueFd folder(::open((dir / "out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  WriteFile(dir / "out" / "kept", "mine");
  fs::create_directories(dir / "out" / "folder");
  // Counted after the folder was opened, so its descriptor is in both counts. Each source closes
  // at the end of its round.
  const size_t before = OpenDescriptors();
  for (const char* name : {"copy", "kept", "folder"}) {
    SCOPED_TRACE(name);
    Engine::UniqueFd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    // Skips the five bytes of "skip:", so only "the bytes" may arrive in the copy.
    ASSERT_EQ(::lseek(source.get(), 5, SEEK_SET), 5);
    const bool placed = Engine::CopyFileAtomicAt(source.get(), folder.get(), name, (dir / "out" / name).string(),
                                                 Engine::OwnerOnlyFile);
    // An entry that exists, be it file or folder, is reported by returning false, not by an
    // exception.
    EXPECT_EQ(placed, std::string_view(name) == "copy");
  }
  EXPECT_EQ(ReadFile(dir / "out" / "copy"), "the bytes");
  EXPECT_EQ(fs::status(dir / "out" / "copy").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(dir / "out" / "kept"), "mine");
  EXPECT_TRUE(fs::is_empty(dir / "out" / "folder"));
  std::vector<std::string> names = Names(dir / "out");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy", "folder", "kept"})) << "nothing else";
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(AtomicFile, FailedCopyAtLeavesNothingAndNamesTheTarget) {
  TempDir dir;
  WriteFile(dir / "big", std::string(64 * 1024, 'x'));
  fs::create_directories(dir / "out");
  Engine::UniqueFd folder(::open((dir / "out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string target = (dir / "out" / "copy").string();
  const size_t before = OpenDescriptors();
  // The file is created through the folder descriptor and the name "copy". The full path serves to
  // name the target in the error, which path1 checks.
  auto expectFailure = [&](int source, std::errc code) {
    try {
      Engine::CopyFileAtomicAt(source, folder.get(), "copy", target, Engine::OwnerOnlyFile);
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), code) << e.what();
      EXPECT_EQ(e.path1(), target);
    }
  };
  {
    SCOPED_TRACE("the disk takes fewer bytes than the file has");
    Engine::UniqueFd source(::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC));
    FileSizeLimit limit(4096);
    expectFailure(source.get(), std::errc::file_too_large);
  }
  {
    SCOPED_TRACE("the source cannot be read");
    // A folder can be opened for reading, but read() on it fails with EISDIR. The error therefore
    // arises in the copying, not in the open.
    Engine::UniqueFd source(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    expectFailure(source.get(), std::errc::is_a_directory);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_EQ(OpenDescriptors(), before);
}

// A copy killed part way leaves no partial file under its name.
TEST(AtomicFile, CopyAtKilledPartWayLeavesNothing) {
  TempDir dir;
  fs::create_directories(dir / "out");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework or run the destructor of TempDir, which it
  // shares with the parent. Hence it swallows any exception and leaves through _exit.
  if (child == 0) {
    ::close(pipeFds[1]);
    const int folder = ::open((dir / "out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    try {
      Engine::CopyFileAtomicAt(pipeFds[0], folder, "copy", "copy");  // waits for the rest of the pipe
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  // 32 KiB fits in a Linux pipe of the default 64 KiB, so this write does not wait for the child.
  // The parent keeps the write end open until after the kill, so the child sees no end of file and
  // stays in the copy.
  const std::string half(32 * 1024, 'h');
  ASSERT_EQ(::write(pipeFds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
  // Once the pipe is drained the child holds the bytes in its file; then it is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // FIONREAD tells how many bytes are still unread. Starting at 1 makes the loop ask at least
  // once, and the deadline keeps a stuck child from hanging the test.
  for (int unread = 1; unread > 0 && std::chrono::steady_clock::now() < deadline;)
    ASSERT_EQ(::ioctl(pipeFds[1], FIONREAD, &unread), 0);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipeFds[1]);
  // A child that finished or failed early would have left through _exit(0), and an empty folder
  // would then prove nothing about being killed.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the kill";
  // Where the file system has no unnamed files, a temporary name is left for the next start.
  for (const std::string& name : Names(dir / "out")) EXPECT_TRUE(Engine::IsAtomicTemporaryName(name)) << name;
}

TEST(AtomicFile, LeftoversOfKilledWritersAreRemovedOthersKept) {
  TempDir dir;
  struct Case {
    const char* name;
    bool leftover;
  };
  // Carries this process's pid, which marks a write still under way: the file must survive the
  // cleanup although its name has the form of a leftover.
  const std::string own = ".tmp-" + std::to_string(::getpid()) + "-0";
  // Another process's pid: a fixed number could be this process's own on a busy machine.
  const std::string other = "versions.csv.tmp-" + std::to_string(::getpid() + 1) + "-0";
  const Case cases[] = {
      {other.c_str(), true},
      {"sub/deeper/hotupdatedll.tmp-1-17", true},
      {"config.bytes", false},
      {"notes.tmp-", false},
      {"a.tmp-12", false},       // no counter
      {"a.tmp-x-1", false},      // not a pid
      {".tmp-1-1", false},       // no target name
      {"hotupdatedll.part", false},
  };
  for (const Case& c : cases) WriteFile(dir / c.name, "x");
  WriteFile(dir / ("settings.json" + own), "a write under way in this process");
  // A link to a leftover elsewhere is not followed into, and not removed.
  TempDir outside;
  // Has the name of a leftover, so following the link would remove it and raise the count below
  // from 2 to 3.
  WriteFile(outside / "elsewhere.tmp-9-9", "x");
  fs::create_directory_symlink(outside.path(), dir / "link");

  // Two are expected, the rows marked true. One lies two folders down, so the search has to
  // descend.
  EXPECT_EQ(Engine::RemoveAtomicLeftovers(dir.path().string()), 2u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.leftover) << c.name;
  EXPECT_TRUE(fs::exists(dir / ("settings.json" + own)));
  EXPECT_TRUE(fs::exists(outside / "elsewhere.tmp-9-9"));
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(Engine::RemoveAtomicLeftovers((dir / "missing").string()), 0u);
}

}  // namespace
