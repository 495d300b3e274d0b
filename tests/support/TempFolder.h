#pragma once
// A TempDir whose path is wanted as text: a fresh folder, removed with everything in it when the
// test ends.

#include <string>

#include "support/TempDir.h"

class TempFolder {
 public:
  const std::string& path() const { return text_; }

 private:
  TestSupport::TempDir dir_{"orvane-test"};
  std::string text_ = dir_.path().string();
};
