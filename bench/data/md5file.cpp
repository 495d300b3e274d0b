// Prints "<md5>  <path>" for each file, as md5sum does, through Engine::Digest::Md5FileHex.
// Exit status 1 if any file could not be read.

#include <cstdio>
#include <exception>

#include "engine/data/Digest.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      std::printf("%s  %s\n", Engine::Digest::Md5FileHex(argv[i]).c_str(), argv[i]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      status = 1;
    }
  }
  return status;
}
