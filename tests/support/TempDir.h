// TempDir: a temporary folder for one test, removed with everything in it when the object goes.
// WriteFile / ReadFile: whole-file helpers for test fixtures.
//
//   TestSupport::TempDir dir;                       // $TMPDIR/orvane-XXXXXX, or /tmp when unset
//   TestSupport::WriteFile(dir / "a/b.txt", "hi");  // makes a/ as needed
//   std::string bytes = TestSupport::ReadFile(dir / "a/b.txt");
//
// Failures throw std::runtime_error naming the path: a fixture that cannot be made should stop
// the test, not let it run on a missing file.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace TestSupport {

class TempDir {
 public:
  // Makes a fresh folder named prefix + "-XXXXXX" under $TMPDIR (or /tmp).
  explicit TempDir(std::string_view prefix = "orvane") {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path parent = (base != nullptr && *base != '\0') ? base : "/tmp";
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("TempDir: cannot create " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }

  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path; valid for the object's lifetime.
  const std::filesystem::path& path() const { return path_; }

  // path() / relative.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to path, replacing the file and creating its parent folders.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("WriteFile: cannot write " + path.string());
}

// The whole content of a file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("ReadFile: cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("ReadFile: cannot read " + path.string());
  return bytes;
}

}  // namespace TestSupport
