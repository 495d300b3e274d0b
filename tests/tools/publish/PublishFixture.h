#pragma once
// orvane-publish as the demo script runs it: a child process in a temporary folder, its exit code
// and output (stdout and stderr together) collected. What it writes is read back with the code the
// launcher reads it with (bundles, manifests, signatures, JSON records).

#include <elf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "support/TargetCommand.h"
#include "support/TempDir.h"

namespace PublishTest {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;   // the child's exit status; -1 when it did not exit normally
  std::string output;  // stdout and stderr, interleaved as written
};

constexpr int WatchdogMs = 60'000;  // a run that says nothing for this long has hung

// Runs orvane-publish with `args` in `workDir`.
inline ToolRun RunPublish(const std::vector<std::string>& args, const fs::path& workDir) {
  std::vector<std::string> all{ORVANE_PUBLISH_PATH};
  all.insert(all.end(), args.begin(), args.end());
  all = TestSupport::TargetCommand(std::move(all));
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("RunPublish: pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ToolRun run;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, WatchdogMs) <= 0) {
      ::kill(pid, SIGKILL);
      run.output += "\n[watchdog: orvane-publish killed]";
      break;
    }
    char chunk[4096];
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    run.output.append(chunk, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The ELF header of a shared object of this build's ABI (word size, byte order, machine), as the
// publisher checks it; a test changes its fields to make other files.
inline std::string ElfHeader() {
  using Header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
  static const std::string header = [] {
    // This test program is an ELF file of the same ABI: its header, with the type of a library.
    std::string self = TestSupport::ReadFile("/proc/self/exe").substr(0, sizeof(Header));
    Header h;
    std::memcpy(&h, self.data(), sizeof h);
    h.e_type = ET_DYN;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
  }();
  return header;
}

// A stand-in module: the ELF header the publisher checks, then `body`.
inline std::string FakeModule(std::string_view body) { return ElfHeader() + std::string(body); }

inline std::shared_ptr<Engine::AssetBundle> OpenBundle(const fs::path& file) {
  std::string bytes = TestSupport::ReadFile(file);
  auto opened = Engine::AssetBundle::LoadFromMemory(Bytes(bytes));
  if (!opened) throw std::runtime_error(file.string() + ": " + opened.error);
  return *opened;
}

// A temporary working folder with a key pair made by the tool itself.
class PublishFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Log::SetStderrMinimum(Engine::LogType::Error);
    ToolRun keys = Run({"keygen", "--out", "keys"});
    ASSERT_EQ(keys.exitCode, 0) << keys.output;
    publicKey = KeyOf(dir / "keys/release.pub");
  }
  void TearDown() override {
    Engine::Application::Reset();
    Engine::Log::SetStderrMinimum(Engine::LogType::Log);
  }

  ToolRun Run(const std::vector<std::string>& args) { return RunPublish(args, dir.path()); }

  // release of `version` for `channel` onto "server" with module file `module` (relative to dir).
  ToolRun Release(const std::string& version, int channel, const std::string& module,
                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"release", "--server", "server", "--platform", "Android", "--channel",
                                  std::to_string(channel), "--version", version, "--module", module,
                                  "--key", "keys/release.key"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }
  // The base64 key of a key file: its last line (below the line that says its kind).
  static std::string KeyOf(const fs::path& file) {
    const std::string text = Trim(TestSupport::ReadFile(file));
    return text.substr(text.find_last_of('\n') + 1);
  }

  fs::path platformDir() const { return dir / "server/version/Android"; }

  TestSupport::TempDir dir{"orvane-publish"};
  std::string publicKey;
};

}  // namespace PublishTest
