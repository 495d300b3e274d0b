// ChildProcess: a program run as a child of the test, its stdout and stderr in one file, its end
// bounded by a watchdog.
//
//   ChildProcess player({ORVANE_PLAYER, "--package", package, "--data", data}, work / "player.log");
//   ChildProcess::Exit exit = player.Wait(std::chrono::seconds(60));  // SIGKILL at the limit
//   EXPECT_TRUE(exit.Exited(0)) << exit.Describe() << player.output();
//
// The child gets the test's environment, /dev/null as stdin, and SIGKILL when the test process
// dies (parent-death signal), so a crashed test leaves no player behind. The destructor kills and
// reaps a child that is still running. Waiting uses a pidfd: no polling, no sleeps.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TargetCommand.h"

extern char** environ;

namespace Integration {

class ChildProcess {
 public:
  // How the child ended.
  struct Exit {
    int code = -1;                  // exit status; -1 when it was ended by a signal
    int signal = 0;                 // the signal that ended it; 0 when it exited
    bool killedByWatchdog = false;  // Wait's limit passed and the child was killed

    bool Exited(int expected) const { return signal == 0 && code == expected; }
    std::string Describe() const {
      if (killedByWatchdog) return "killed by the watchdog";
      if (signal != 0) return std::string("ended by signal ") + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
      return "exit code " + std::to_string(code);
    }
  };

  // Starts argv[0] (a path) with the arguments that follow; output goes to `output` (replaced).
  ChildProcess(std::vector<std::string> argv, std::filesystem::path output)
      : argv_(std::move(argv)), output_(std::move(output)) {
    if (argv_.empty()) throw std::invalid_argument("ChildProcess: no program");
    // This build's programs run under its emulator in a build for another CPU.
    std::vector<std::string> command = TestSupport::TargetCommand(argv_);
    std::vector<char*> args;
    for (std::string& a : command) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = TestSupport::TargetEnvironment();
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    // The output file exists once the constructor returns, so it can be watched at once.
    int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("ChildProcess: cannot create " + output_.string() + ": " + std::strerror(errno));
    // Everything the child uses is made before fork: only async-signal-safe calls after it.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      int err = errno;
      ::close(out);
      throw std::runtime_error(std::string("ChildProcess: fork failed: ") + std::strerror(err));
    }
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      int in = ::open("/dev/null", O_RDONLY);
      if (in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close_range(3, ~0U, 0);
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
    ::close(out);
    pid_ = pid;
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
      int err = errno;
      Kill();
      throw std::runtime_error(std::string("ChildProcess: pidfd_open failed: ") + std::strerror(err));
    }
  }

  ~ChildProcess() {
    if (running()) Kill();
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Readable (POLLIN) once the child has ended: for waiting on it together with other events.
  int pidfd() const { return pidfd_; }

  // True until the child has been reaped.
  bool running() const { return !reaped_; }

  // Waits for the child to end; at the limit it is killed (killedByWatchdog is then set).
  Exit Wait(std::chrono::milliseconds limit) {
    if (reaped_) return exit_;
    pollfd p{pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      Kill();
      exit_.killedByWatchdog = true;
      return exit_;
    }
    Reap();
    return exit_;
  }

  // SIGKILL, then reap. Does nothing once reaped.
  Exit Kill() {
    if (reaped_) return exit_;
    ::kill(pid_, SIGKILL);  // the pid stays ours until it is reaped
    Reap();
    return exit_;
  }

  // Everything the child wrote so far.
  std::string output() const {
    std::ifstream in(output_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The command line, for failure messages.
  std::string commandLine() const {
    std::string line;
    for (const std::string& a : argv_) line += (line.empty() ? "" : " ") + a;
    return line;
  }

 private:
  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status)) exit_.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit_.signal = WTERMSIG(status);
  }

  std::vector<std::string> argv_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  Exit exit_;
};

}  // namespace Integration
