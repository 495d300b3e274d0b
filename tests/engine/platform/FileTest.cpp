#include "engine/platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace Engine {
namespace {

TEST(FileTest, ReadsWholeFilesWithinTheLimitAndNamesTheFailingStep) {
  TempFolder folder;
  const std::string path = folder.path() + "/eight";
  WriteText(path, std::string("ab\0\xFF\r\ncd", 8));
  std::string out = "old";
  // The limit is inclusive: 8 bytes pass with a limit of 8, while the first row below fails the
  // same file with 7. The old text is replaced, not appended to, and the NUL, 0xFF and CR LF bytes
  // come through unchanged.
  EXPECT_FALSE(ReadFileInto(path, out, 8));
  EXPECT_EQ(out, std::string("ab\0\xFF\r\ncd", 8));

  struct Case {
    std::string path;
    uint64_t maxBytes;
    FileError::Step step;
    int error;
  };
  // The last two rows use a limit of 0 to pin the order of the checks: a missing path reports Open
  // and a folder reports Folder, so neither is mistaken for a file over its limit.
  const Case cases[] = {
      {path, 7, FileError::Step::TooBig, EFBIG},
      {"/proc/self/status", 10, FileError::Step::TooBig, EFBIG},  // no size to judge before reading
      {folder.path() + "/missing", 0, FileError::Step::Open, ENOENT},
      {folder.path(), 0, FileError::Step::Folder, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string kept = "kept";
    std::optional<FileError> failed = ReadFileInto(c.path, kept, c.maxBytes);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, c.step);
    EXPECT_EQ(failed->error, c.error);
    EXPECT_EQ(kept, "kept") << "a failed read leaves the output alone";
  }
}

TEST(FileTest, ChunksCoverTheFileInOrderAndTheDescriptorIsClosed) {
  TempFolder folder;
  const std::string path = folder.path() + "/chunks";
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteText(path, content);
  std::string joined;
  int pieces = 0;
  EXPECT_FALSE(ReadFileChunks(path, 4096, [&](const char* bytes, size_t size) {
    joined.append(bytes, size);
    ++pieces;
  }));
  EXPECT_EQ(joined, content);
  // 10000 bytes in chunks of 4096 make 4096 + 4096 + 1808, so the last call gets a short piece.
  EXPECT_EQ(pieces, 3);

  // The raw number is kept outside the block, so it can still be probed once both UniqueFd objects
  // are gone.
  int fd = -1;
  {
    UniqueFd owned = OpenForReading(path);
    ASSERT_TRUE(owned);
    fd = owned.get();
    UniqueFd moved = std::move(owned);
    // A move empties the source, which leaves one owner to close the descriptor.
    EXPECT_FALSE(owned);
    EXPECT_EQ(moved.get(), fd);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed when its owner went";
}

// A room of the caller's that records what it was asked for, moving its bytes when it grows.
struct Room {
  std::vector<std::pair<size_t, size_t>> asked;  // (bytes, kept) per call
  std::vector<char> bytes;
  // Copies the kept bytes before the old buffer is replaced, since the reader counts on finding
  // them at the start of the new one. kept must not exceed size or the old buffer's length. The
  // returned pointer holds until the next call, which frees that buffer.
  char* operator()(size_t size, size_t kept) {
    asked.emplace_back(size, kept);
    std::vector<char> grown(size);
    std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(kept), grown.begin());
    bytes = std::move(grown);
    return bytes.data();
  }
};

TEST(FileTest, RoomOfTheCallersTakesARegularFileAtOnceAndGrowsForAStream) {
  TempFolder folder;
  const std::string path = folder.path() + "/regular";
  WriteText(path, std::string("ab\0\xFF\r\ncd", 8));
  Room room;
  size_t filled = 99;
  // std::ref makes the requests land in this room even if the callable is copied on the way.
  // filled starts at 99 to show that it is overwritten.
  EXPECT_FALSE(ReadFileToRoom(path, std::ref(room), filled));
  EXPECT_EQ(filled, 8u);
  EXPECT_EQ(room.asked, (std::vector<std::pair<size_t, size_t>>{{9, 0}})) << "its size and a spare byte";
  EXPECT_EQ(std::string(room.bytes.data(), filled), std::string("ab\0\xFF\r\ncd", 8));

  // A stream has no size: the room doubles from 64 KiB, each time with the bytes read so far.
  const std::string fifo = folder.path() + "/stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string sent(200 * 1024, '\0');
  // Adding i / 4096 shifts the pattern from block to block: byte 0 is 0 but byte 4096 is 1, so
  // neighbouring blocks put in the wrong order would show.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 4096);
  // Opening a FIFO blocks until the other end is opened too, so writer and reader need separate
  // threads. When the lambda ends, out closes, and that gives the reader its end of file.
  std::thread writer([&] {
    UniqueFd out(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    for (size_t at = 0; at < sent.size();) {
      ssize_t put = ::write(out.get(), sent.data() + at, std::min<size_t>(3000, sent.size() - at));
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
  });
  Room grown;
  EXPECT_FALSE(ReadFileToRoom(fifo, std::ref(grown), filled));
  writer.join();
  // 204800 bytes overflow rooms of 65536 and 131072 and fit in 262144, hence the three requests
  // below.
  ASSERT_EQ(filled, sent.size());
  EXPECT_EQ(std::string(grown.bytes.data(), filled), sent);
  EXPECT_EQ(grown.asked, (std::vector<std::pair<size_t, size_t>>{
                             {64 * 1024, 0}, {128 * 1024, 64 * 1024}, {256 * 1024, 128 * 1024}}));

  struct Case {
    std::string path;
    FileError::Step step;
    int error;
  };
  const Case failures[] = {
      {folder.path() + "/missing", FileError::Step::Open, ENOENT},
      {folder.path(), FileError::Step::Folder, EISDIR},
      {path, FileError::Step::Read, ENOMEM},  // the room could not be had
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    // A bad_alloc thrown by the room comes back as a Read error with ENOMEM instead of escaping.
    // The missing file and the folder still report their own steps, although their room would
    // throw as well.
    std::optional<FileError> failed = ReadFileToRoom(
        c.path, [](size_t, size_t) -> char* { throw std::bad_alloc(); }, filled);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, c.step);
    EXPECT_EQ(failed->error, c.error);
  }
  try {
    ThrowFileError("Reader", folder.path() + "/missing", FileError{FileError::Step::Open, ENOENT});
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), folder.path() + "/missing");
    EXPECT_NE(std::string(e.what()).find("Reader: cannot open"), std::string::npos) << e.what();
  }
}

TEST(FileTest, LargeFileReadsWholeIntoTheRoom) {
  // Over 4 MiB (read in parts side by side), not a whole number of parts; each byte tells its
  // place.
  TempFolder folder;
  const std::string path = folder.path() + "/large";
  // 5 MiB + 3 is 5242883 bytes, so the single request checked at the end is for 5242884.
  std::string sent((size_t{5} << 20) + 3, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 4096);
  WriteText(path, sent);
  Room room;
  size_t filled = 0;
  EXPECT_FALSE(ReadFileToRoom(path, std::ref(room), filled));
  ASSERT_EQ(filled, sent.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of bytes.
  EXPECT_TRUE(std::string(room.bytes.data(), filled) == sent) << "the bytes differ";
  EXPECT_EQ(room.asked, (std::vector<std::pair<size_t, size_t>>{{sent.size() + 1, 0}}));
}

// A link anywhere on the way is refused with ELOOP, whether the kernel resolves the path in one call
// (openat2) or part by part (kernels before 5.6, and qemu-user, which has no openat2).
TEST(FileTest, OpenBelowWithoutLinksRefusesALinkOnTheWayWithEloop) {
  TempFolder folder;
  const std::string root = folder.path() + "/root";
  WriteText(root + "/real/file.txt", "inside");
  WriteText(folder.path() + "/outside/file.txt", "outside");
  std::filesystem::create_directory_symlink(folder.path() + "/outside", root + "/linked");
  std::filesystem::create_symlink(root + "/real/file.txt", root + "/real/link.txt");
  std::filesystem::create_directories(root + "/real/deeper");
  std::filesystem::create_directory_symlink(root + "/real", root + "/real/deeper/up");

  UniqueFd file = OpenBelowWithoutLinks(root, "real/file.txt");
  ASSERT_TRUE(file) << std::strerror(errno);
  const struct {
    const char* relative;
    int error;
  } cases[] = {
      {"linked/file.txt", ELOOP},          // a link as the first folder
      {"real/deeper/up/file.txt", ELOOP},  // ...as a later one
      {"real/link.txt", ELOOP},            // the file itself
      {"linked", ELOOP},
      {"real/file.txt/x", ENOTDIR},        // a file on the way is no folder
      {"real/missing.txt", ENOENT},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_FALSE(OpenBelowWithoutLinks(root, c.relative)) << c.relative;
    EXPECT_EQ(errno, c.error) << c.relative << ": " << std::strerror(errno);
  }
  // A folder opened to take files from by name: a link as its last part too.
  UniqueFd top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top);
  EXPECT_TRUE(OpenBelowWithoutLinks(top.get(), "real/deeper", O_PATH | O_DIRECTORY));
  for (const char* relative : {"linked", "real/deeper/up"}) {
    errno = 0;
    EXPECT_FALSE(OpenBelowWithoutLinks(top.get(), relative, O_PATH | O_DIRECTORY)) << relative;
    EXPECT_EQ(errno, ELOOP) << relative << ": " << std::strerror(errno);
  }
}

}  // namespace
}  // namespace Engine
