#include "engine/platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/TempFolder.h"

namespace Engine {
namespace {

TEST(FileTest, ReadsWholeFilesWithinTheLimitAndNamesTheFailingStep) {
  TempFolder folder;
  const std::string path = folder.path() + "/eight";
  WriteText(path, std::string("ab\0\xFF\r\ncd", 8));
  std::string out = "old";
  EXPECT_FALSE(ReadFileInto(path, out, 8));
  EXPECT_EQ(out, std::string("ab\0\xFF\r\ncd", 8));

  struct Case {
    std::string path;
    uint64_t maxBytes;
    FileError::Step step;
    int error;
  };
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
  EXPECT_EQ(pieces, 3);

  int fd = -1;
  {
    UniqueFd owned = OpenForReading(path);
    ASSERT_TRUE(owned);
    fd = owned.get();
    UniqueFd moved = std::move(owned);
    EXPECT_FALSE(owned);
    EXPECT_EQ(moved.get(), fd);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed when its owner went";
}

}  // namespace
}  // namespace Engine
