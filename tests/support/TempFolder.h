#pragma once
// A TempDir whose path is wanted as text: a fresh folder, removed with everything in it when the
// test ends.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

class TempFolder {
 public:
  const std::string& path() const { return text_; }

 private:
  TestSupport::TempDir dir_{"orvane-test"};
  std::string text_ = dir_.path().string();
};

// The whole file as text; "" when it cannot be read (tests compare against expected content).
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the text as the whole file, creating missing folders.
inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
