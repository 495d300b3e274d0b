#pragma once
// Programs of this build that a test starts as child processes. In a build for another CPU (the
// ARM64 build, whose tests run under qemu-user) the kernel cannot start them by itself: nothing
// relies on a binfmt registration. They run under the emulator the build names
// (CMAKE_CROSSCOMPILING_EMULATOR, passed in as ORVANE_TARGET_EMULATOR, its words split by '|').
// A host program (nginx, unzip, a shell script) still starts as it is.
//
//   ::execv(...TestSupport::TargetCommand({ORVANE_PLAYER, "--package", dir})...)

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace TestSupport {

// Whether this test runs under an emulator (built for another CPU than the machine's).
inline bool UnderEmulator() {
#ifdef ORVANE_TARGET_EMULATOR
  return true;
#else
  return false;
#endif
}

// argv, with the emulator's words before it when argv[0] is an ELF program of this test's own
// CPU and the test runs under an emulator; argv unchanged otherwise.
inline std::vector<std::string> TargetCommand(std::vector<std::string> argv) {
#ifdef ORVANE_TARGET_EMULATOR
  if (argv.empty()) return argv;
  unsigned char header[EI_NIDENT + 4] = {};
  std::ifstream program(argv[0], std::ios::binary);
  if (!program.read(reinterpret_cast<char*>(header), sizeof header)) return argv;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return argv;
  uint16_t machine;
  std::memcpy(&machine, header + EI_NIDENT + 2, sizeof machine);  // e_machine follows e_type
#if defined(__aarch64__)
  if (machine != EM_AARCH64) return argv;
#elif defined(__x86_64__)
  if (machine != EM_X86_64) return argv;
#endif
  std::vector<std::string> command;
  const std::string words = ORVANE_TARGET_EMULATOR;
  for (size_t begin = 0; begin <= words.size();) {
    size_t end = words.find('|', begin);
    if (end == std::string::npos) end = words.size();
    if (end > begin) command.push_back(words.substr(begin, end - begin));
    begin = end + 1;
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
#else
  return argv;
#endif
}

// The environment for a child process: the test's own, and under an emulator also
// ORVANE_TARGET_EMULATOR, so that a script the test starts runs this build's programs the same way.
inline std::vector<std::string> TargetEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ORVANE_TARGET_EMULATOR=", 23) != 0) env.emplace_back(*e);
#ifdef ORVANE_TARGET_EMULATOR
  env.emplace_back(std::string("ORVANE_TARGET_EMULATOR=") + ORVANE_TARGET_EMULATOR);
#endif
  return env;
}

}  // namespace TestSupport
