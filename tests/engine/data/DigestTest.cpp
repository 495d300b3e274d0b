/*
 * Checks MD5 and SHA-256 digests in lowercase hex against published values, taken from text, byte
 * spans, an incremental stream and files. The table of vectors serves both the memory and the file
 * tests. For larger files the one-shot digest of the same bytes is the reference, so those tests
 * rest on the vector tests passing. The failure tests fix the exact messages for a missing file
 * and for a folder.
 */
#include "engine/data/Digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Engine::Digest;

// A fresh folder per test, removed afterwards.
class DigestFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart; the removal below
    // clears what an earlier run with the same id may have left.
    folder_ = fs::temp_directory_path() /
              ("orvane-digest-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    fs::path path = folder_ / name;
    // Writing by length keeps NUL bytes, and the unnamed stream closes here, so the file is
    // complete when its path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path folder_;
};

struct Vector {
  std::string input;
  const char* md5;
  const char* sha256;  // nullptr where no published value is used
};

// RFC 1321 appendix A.5, FIPS 180-2 examples, and the million-'a' vectors.
const std::vector<Vector>& Vectors() {
  // Built once on first use and shared, as one entry holds a million bytes.
  static const std::vector<Vector> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
       nullptr},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", nullptr},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return vectors;
}

TEST(Digest, KnownVectorsFromBytes) {
  for (const Vector& v : Vectors()) {
    // Shortened so that a failure does not print the million-byte input.
    std::string label = v.input.substr(0, 20);
    EXPECT_EQ(Md5Hex(v.input), v.md5) << label;
    std::vector<uint8_t> bytes(v.input.begin(), v.input.end());
    EXPECT_EQ(Md5Hex(std::span<const uint8_t>(bytes)), v.md5) << label;
    // Piece by piece, in uneven pieces, gives the same digest; the stream then starts again.
    Md5Stream stream;
    // Pieces of 1, 4, 13, 40 and 121 bytes start at 0, 1, 5, 18 and 58, so they do not line up
    // with the 64-byte blocks of MD5. substr cuts the last piece to what is left: 22 bytes for the
    // 80-byte input.
    for (size_t at = 0, piece = 1; at < v.input.size(); at += piece, piece = piece * 3 + 1)
      stream.Update(std::string_view(v.input).substr(at, piece));
    EXPECT_EQ(stream.Hex(), v.md5) << label;
    EXPECT_EQ(stream.Hex(), "d41d8cd98f00b204e9800998ecf8427e") << "empty again after Hex()";
    if (v.sha256) {
      EXPECT_EQ(Sha256Hex(v.input), v.sha256) << label;
      EXPECT_EQ(Sha256Hex(std::span<const uint8_t>(bytes)), v.sha256) << label;
    }
  }
}

TEST_F(DigestFiles, KnownVectorsFromFiles) {
  int n = 0;
  for (const Vector& v : Vectors()) {
    std::string path = Write(std::to_string(n++) + ".vector", v.input);
    EXPECT_EQ(Md5FileHex(path), v.md5) << path;
    if (v.sha256) {
      EXPECT_EQ(Sha256FileHex(path), v.sha256) << path;
    }
  }
}

// Sizes around the 64 KiB read block and across 1 MiB: each file digest must equal the one-shot
// digest of the same bytes.
TEST_F(DigestFiles, FilesAroundTheReadBufferSize) {
  constexpr size_t MiB = 1 << 20;
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{65537}, 3 * size_t{65536} + 1, MiB - 1, MiB, MiB + 1, 3 * MiB + 5}) {
    std::string bytes(size, '\0');
    // The first term alone repeats after 256 bytes, which would make all read blocks equal. The
    // second makes bytes 65536 apart differ by 5 or 6 modulo 256, so a block that is skipped,
    // repeated or swapped changes the digest.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    std::string path = Write(std::to_string(size) + ".bin", bytes);
    EXPECT_EQ(Md5FileHex(path), Md5Hex(bytes)) << size;
    EXPECT_EQ(Sha256FileHex(path), Sha256Hex(bytes)) << size;
  }
}

TEST_F(DigestFiles, MissingFileNamesPathAndReason) {
  std::string path = (folder_ / "absent.bin").string();
  try {
    // Reaching the line after this call means nothing was thrown; FAIL records that and leaves the
    // test.
    Md5FileHex(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Digest: cannot open " + path + ": No such file or directory");
  }
  EXPECT_THROW(Sha256FileHex(path), std::runtime_error);
}

TEST_F(DigestFiles, FolderFailsToRead) {
  try {
    Md5FileHex(folder_.string());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // A folder can be opened for reading on Linux and fails at the first read, hence "cannot read"
    // here and "cannot open" for a missing file.
    EXPECT_EQ(std::string(e.what()), "Digest: cannot read " + folder_.string() + ": Is a directory");
  }
}

}  // namespace
