// An app package as one archive: entries read through "jar:file://PATH!/ENTRY" addresses under
// the same rules as files of a folder (no way out of the tree, no link followed, reads capped,
// damage found), side by side from several threads.
#include "engine/platform/PackageArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

using Engine::FileError;
using Engine::PackageArchive;

// Filled by position in brace lists, so the field order is part of its use: a link needs an
// explicit false for `stored` before its mode, while a plain deflated file gives just name and
// bytes.
struct Entry {
  std::string name;
  std::string bytes;
  bool stored = false;        // kept uncompressed
  mode_t unixMode = 0;        // when set, the entry's Unix file type and bits
};

// Writes an archive of `entries` at `path` with libzip, as a package tool would.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const Entry& e : entries) {
    // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it,
    // and reads it when the archive is closed. The strings in `entries` must therefore stay alive
    // and unchanged until zip_close below.
    zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
    // 0xA1FF, stored as 0xA1FF0000. With mode 0 the attributes are left as libzip sets them.
    if (e.unixMode)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(e.unixMode) << 16);
  }
  // The entries are compressed and the file written here, so a source that cannot be read or a
  // full disk shows up in this result and not in the calls above.
  ASSERT_EQ(zip_close(archive), 0);
}

class PackageArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apk = (dir / "app.apk").string();
    // The names that lead out of the tree are really stored, so a refusal to read them must come
    // from the rule on names and not from a failed lookup.
    WriteArchive(apk, {{"assets/config.bytes", config},
                       {"assets/hotupdatedll", module, true},
                       {"assets/sub/deeper/picture.png", std::string(100000, 'p')},
                       {"assets/../outside", "escaped"},
                       {"assets/link", "/etc/passwd", false, S_IFLNK | 0777},
                       {"assets/folder/", "", false, S_IFDIR | 0755},
                       {"/assets/absolute", "absolute"}});
  }

  TestSupport::TempDir dir;
  std::string apk;
  const std::string config = R"({"channel":1,"version":"1.0.0"})";
  // 70003 bytes, more than one 4096-byte chunk, so a chunked read takes at least 18 calls. The
  // entry is stored, which covers reading without inflating.
  const std::string module = std::string(70000, '\x7f') + "ELF";
};

TEST(PackageArchiveAddress, SplitsTheArchiveFromTheEntry) {
  struct Case {
    const char* address;
    bool archive;
    const char* path;
    const char* entry;
  };
  const Case cases[] = {
      {"jar:file:///data/app/base.apk!/assets/config.bytes", true, "/data/app/base.apk", "assets/config.bytes"},
      {"JAR:FILE:///x.apk!/assets/a!/b", true, "/x.apk", "assets/a!/b"},  // the first "!/" ends the archive
      {"jar:file:///x.apk!/", true, "/x.apk", ""},
      {"jar:file://!/assets/a", false, "", ""},  // no archive
      {"jar:file:///x.apk", false, "", ""},      // no entry part
      {"file:///x.apk!/assets/a", false, "", ""},
      {"/plain/path", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto split = PackageArchive::Split(c.address);
    ASSERT_EQ(split.has_value(), c.archive);
    // The assertion above has matched the result to the table, so an empty one here is an expected
    // refusal with no parts to compare.
    if (!split) continue;
    EXPECT_EQ(split->first, c.path);
    EXPECT_EQ(split->second, c.entry);
  }
  EXPECT_EQ(PackageArchive::FolderAddress("/a/app.apk"), "jar:file:///a/app.apk!/assets");
}

TEST_F(PackageArchiveTest, EntriesReadUnderTheRulesOfAFolder) {
  struct Case {
    const char* entry;
    uint64_t maxBytes;
    std::optional<FileError::Step> step;  // none: read
    int error;
  };
  // A limit of 0 means no limit: the 100000-byte picture reads whole with it, while the 31-byte
  // config fails with a limit of 10.
  const Case cases[] = {
      {"assets/config.bytes", 0, std::nullopt, 0},
      {"assets/hotupdatedll", 0, std::nullopt, 0},  // stored
      {"assets/sub/deeper/picture.png", 0, std::nullopt, 0},
      {"assets/config.bytes", 10, FileError::Step::TooBig, EFBIG},
      {"assets/missing", 0, FileError::Step::Open, ENOENT},
      {"assets/../outside", 0, FileError::Step::Open, EINVAL},  // in the archive, but named out of the tree
      {"/assets/absolute", 0, FileError::Step::Open, EINVAL},
      {"assets//config.bytes", 0, FileError::Step::Open, EINVAL},
      {"assets/./config.bytes", 0, FileError::Step::Open, EINVAL},
      {"assets\\config.bytes", 0, FileError::Step::Open, EINVAL},
      {"assets/link", 0, FileError::Step::Open, ELOOP},  // a link stored in the archive is not followed
      {"assets/folder/", 0, FileError::Step::Open, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string out = "left alone";
    std::optional<FileError> failed = PackageArchive::Read(apk, c.entry, out, c.maxBytes);
    // Asks whether a failing step is expected at all, not what value the step has.
    if (!c.step) {
      // The message is evaluated just when the assertion fails, which is when `failed` holds an
      // error to dereference.
      ASSERT_FALSE(failed) << failed->reason();
      EXPECT_EQ(out, std::string(c.entry) == "assets/config.bytes" ? config
                     : std::string(c.entry) == "assets/hotupdatedll" ? module
                                                                      : std::string(100000, 'p'));
      EXPECT_TRUE(PackageArchive::HasFile(apk, c.entry));
      continue;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, *c.step);
    EXPECT_EQ(failed->error, c.error) << failed->reason();
    EXPECT_EQ(out, "left alone");
    // An entry over the limit still exists and HasFile is given no limit, so it is left out of the
    // check that refused names read as absent.
    if (c.step != FileError::Step::TooBig) {
      EXPECT_FALSE(PackageArchive::HasFile(apk, c.entry));
    }
  }
  std::string out;
  // An archive that cannot be opened reports the same step as an entry that cannot.
  std::optional<FileError> missing = PackageArchive::Read((dir / "none.apk").string(), "assets/config.bytes", out);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, FileError::Step::Open);
}

TEST_F(PackageArchiveTest, DamageFoundWhileInflatingFailsTheRead) {
  // A byte of the compressed picture changed in the archive file: its CRC (or the stream) fails.
  const std::string damaged = (dir / "damaged.apk").string();
  WriteArchive(damaged, {{"assets/a.bin", std::string(200000, 'a') + std::string(200000, 'b')}});
  std::string bytes = TestSupport::ReadFile(damaged);
  // XOR with a nonzero value is sure to change the byte, and the length stays the same, so the
  // offsets in the archive's directory still hold.
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x55);
  TestSupport::WriteFile(damaged, bytes);
  std::string out = "left alone";
  std::optional<FileError> failed = PackageArchive::Read(damaged, "assets/a.bin", out);
  ASSERT_TRUE(failed);
  EXPECT_EQ(out, "left alone");
}

TEST_F(PackageArchiveTest, ReadLocalTakesArchiveAddressesAndPlainPaths) {
  std::string out;
  // The folder address ends in "!/assets", so adding "/config.bytes" names the entry
  // "assets/config.bytes".
  ASSERT_FALSE(Engine::ReadLocal(PackageArchive::FolderAddress(apk) + "/config.bytes", out));
  EXPECT_EQ(out, config);
  TestSupport::WriteFile(dir / "plain.txt", "plain");
  // `out` still holds the config here, so this also shows that a read replaces the old content and
  // does not append to it.
  ASSERT_FALSE(Engine::ReadLocal((dir / "plain.txt").string(), out));
  EXPECT_EQ(out, "plain");
  std::optional<FileError> tooBig = Engine::ReadLocal(PackageArchive::FolderAddress(apk) + "/hotupdatedll", out, 100);
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->step, FileError::Step::TooBig);
}

TEST_F(PackageArchiveTest, ThreadsReadOneArchiveSideBySide) {
  // The threads count failures here and the main thread makes the one assertion after they end.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        std::string out;
        size_t read = 0;
        // A returned error counts as true and skips the comparison. This entry is deflated, the
        // one below stored, so both ways of reading run side by side.
        if (PackageArchive::Read(apk, "assets/sub/deeper/picture.png", out) || out != std::string(100000, 'p')) ++wrong;
        auto count = [&](const char*, size_t size) {
          read += size;
          return size <= 4096;
        };
        // The total must come to 70003, so a read that ends early counts as wrong even when it
        // returns no error.
        if (PackageArchive::ReadChunks(apk, "assets/hotupdatedll", 4096, count) || read != module.size()) ++wrong;
      }
    });
  }
  // The threads use `wrong` and the fixture's members by reference, so all must end before the
  // count is read and the test returns.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
