// NginxServer: a real nginx serving one folder on 127.0.0.1, the update server as operators run it.
//
//   if (!TestSupport::NginxServer::Available()) GTEST_SKIP() << "no nginx at /usr/sbin/nginx";
//   TestSupport::NginxServer nginx(root.path());
//   std::string url = nginx.baseUrl() + "/version/Android/version.txt";   // http://127.0.0.1:PORT
//   auto lines = nginx.WaitForAccessLog(1);   // {"GET /version/Android/version.txt 200 57"}
//   std::string dead = "http://127.0.0.1:" + std::to_string(NginxServer::UnusedPort());
//
// Each server gets its own prefix folder (configuration, pid file, logs, temporary folders), so
// nothing outside it is read or written and servers of parallel tests do not meet. The port is a
// free one found by the kernel; a start that loses it to another process is retried on a new port.
// The constructor returns once nginx has bound its port (its pid file names it) and accepts
// connections, or throws std::runtime_error with nginx's error log; start-up is bounded by a
// watchdog. Stop() and the destructor end it with SIGTERM and reap it; a test process that dies
// takes its nginx with it (parent-death signal, tied to the starting thread: start it on a thread
// that outlives it, normally the test's own).
//
// Access log lines have the form of orvane-serve's request log: "METHOD URI STATUS BYTES", with
// the URI as sent (query included) and BYTES the body bytes sent.
#pragma once

#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

class NginxServer {
 public:
  static constexpr const char* kBinary = "/usr/sbin/nginx";

  // True when the nginx binary is present and executable (tests skip otherwise).
  static bool Available() { return ::access(kBinary, X_OK) == 0; }

  // Starts nginx serving root. serverConfig is added inside the server block, for locations a
  // test needs (for example "location /slow/ { limit_rate 1k; }" or "location = /gone { return 500; }");
  // one that defines "location / " replaces the plain one (a caching proxy, say). httpConfig goes
  // into the http block (a proxy_cache_path); "@PREFIX@" in either stands for prefix().
  explicit NginxServer(std::filesystem::path root, std::string serverConfig = {}, std::string httpConfig = {},
                       int workerConnections = 256)
      : root_(std::filesystem::absolute(std::move(root))),
        serverConfig_(std::move(serverConfig)),
        httpConfig_(std::move(httpConfig)),
        workerConnections_(workerConnections),
        prefix_("orvane-nginx") {
    serverConfig_ = WithPrefix(serverConfig_);
    httpConfig_ = WithPrefix(httpConfig_);
    std::filesystem::create_directories(prefix_ / "logs");
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      std::filesystem::create_directories(prefix_ / "tmp" / temp);
    }
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
      port_ = FreePort();
      WriteFile(prefix_ / "nginx.conf", Config());
      Spawn();
      StartResult result = AwaitStart();
      if (result == StartResult::Ready) return;
      std::string log = errorLog();
      Reap(SIGKILL);
      if (result == StartResult::PortTaken && attempt < kAttempts) {
        std::filesystem::remove(ErrorLogPath());
        continue;
      }
      throw std::runtime_error(std::string("NginxServer: ") +
                               (result == StartResult::TimedOut ? "nginx did not start in time" : "nginx did not start") +
                               " on port " + std::to_string(port_) + ":\n" + log);
    }
  }

  ~NginxServer() { Stop(); }

  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // The port nginx listens on (127.0.0.1).
  int port() const { return port_; }

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The served folder, absolute.
  const std::filesystem::path& root() const { return root_; }

  // The prefix folder holding nginx.conf, nginx.pid, logs/ and tmp/.
  const std::filesystem::path& prefix() const { return prefix_.path(); }

  // Access log lines written so far, oldest first. nginx writes a line after it has sent the
  // response, so a client may see its answer a moment before the line: use WaitForAccessLog.
  std::vector<std::string> accessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(prefix_ / "logs" / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until the access log holds at least count lines, or limit has passed (a watchdog, not a
  // timing: the wait ends on the file's change); returns the lines there are then.
  std::vector<std::string> WaitForAccessLog(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) ::inotify_add_watch(watch, (prefix_ / "logs").c_str(), IN_MODIFY | IN_CREATE);
    std::vector<std::string> lines = accessLog();
    while (lines.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || watch < 0) break;
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
      }
      lines = accessLog();
    }
    if (watch >= 0) ::close(watch);
    return lines;
  }

  // nginx's error log so far (start-up messages, warnings, errors).
  std::string errorLog() const {
    std::ifstream in(ErrorLogPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // True until Stop().
  bool running() const { return pid_ > 0; }

  // Ends nginx (SIGTERM: workers stop at once, open connections are closed) and reaps it. A server
  // that does not end within the watchdog's limit is killed with its workers. Calling again does nothing.
  void Stop() {
    if (pid_ <= 0) return;
    Reap(SIGTERM);
  }

  // A port on 127.0.0.1 where nothing listens, for a "dead" server address: connecting to it is
  // refused at once. The port stays bound (never listening) for the rest of the process, so no
  // server can take it in the meantime. Each call reserves another port.
  static int UnusedPort() {
    static std::vector<int> reserved;  // kept open on purpose until the process ends
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = sock >= 0 ? BindAnyPort(sock) : -1;
    if (port <= 0) {
      if (sock >= 0) ::close(sock);
      throw std::runtime_error(std::string("NginxServer: cannot reserve a port: ") + std::strerror(errno));
    }
    reserved.push_back(sock);
    return port;
  }

 private:
  enum class StartResult { Ready, PortTaken, Exited, TimedOut };

  static constexpr auto kStartLimit = std::chrono::seconds(20);
  static constexpr auto kStopLimit = std::chrono::seconds(10);

  // Binds sock to 127.0.0.1 on a port the kernel picks; the port, or -1.
  static int BindAnyPort(int sock) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
  }

  // A port that was free a moment ago (bound and released); nginx may still lose it to a racer.
  static int FreePort() {
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = sock >= 0 ? BindAnyPort(sock) : -1;
    if (sock >= 0) ::close(sock);
    if (port <= 0) throw std::runtime_error(std::string("NginxServer: no free port: ") + std::strerror(errno));
    return port;
  }

  static bool CanConnect(int port) {
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(sock);
    return ok;
  }

  static void Pause() {
    timespec slice{0, 5'000'000};  // 5 ms between start-up checks
    ::nanosleep(&slice, nullptr);
  }

  std::filesystem::path ErrorLogPath() const { return prefix_ / "logs" / "error.log"; }

  std::string WithPrefix(std::string text) const {
    const std::string mark = "@PREFIX@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), prefix_.path().string());
    return text;
  }

  std::string Config() const {
    const std::string p = prefix_.path().string();
    std::ostringstream c;
    // Workers of a root master would run as nobody and could not read a 0700 test folder.
    if (::geteuid() == 0) {
      passwd* user = ::getpwuid(::geteuid());
      group* grp = ::getgrgid(::getegid());
      if (user != nullptr && grp != nullptr) c << "user " << user->pw_name << " " << grp->gr_name << ";\n";
    }
    c << "worker_processes 1;\n"
      << "daemon off;\n"
      << "master_process on;\n"
      << "pid " << p << "/nginx.pid;\n"
      << "lock_file " << p << "/nginx.lock;\n"
      << "error_log " << ErrorLogPath().string() << " warn;\n"
      << "events { worker_connections " << workerConnections_ << "; }\n"
      << "http {\n";
    if (std::filesystem::exists("/etc/nginx/mime.types")) c << "  include /etc/nginx/mime.types;\n";
    c << "  default_type application/octet-stream;\n"
      << "  log_format orvane '$request_method $request_uri $status $body_bytes_sent';\n"
      << "  access_log " << p << "/logs/access.log orvane;\n"
      << "  client_body_temp_path " << p << "/tmp/client_body;\n"
      << "  proxy_temp_path " << p << "/tmp/proxy;\n"
      << "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n"
      << "  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
      << "  scgi_temp_path " << p << "/tmp/scgi;\n"
      << httpConfig_ << "\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port_ << ";\n"
      << "    server_name localhost;\n"
      << "    root " << root_.string() << ";\n"
      << (serverConfig_.find("location / ") == std::string::npos ? "    location / { }\n" : "")
      << serverConfig_ << "\n"
      << "  }\n"
      << "}\n";
    return c.str();
  }

  void Spawn() {
    std::filesystem::remove(prefix_ / "nginx.pid");
    const std::string p = prefix_.path().string();
    const std::string conf = p + "/nginx.conf";
    const std::string errorLogPath = ErrorLogPath().string();
    const std::string output = p + "/logs/output.log";
    // Everything the child touches is prepared before fork: only async-signal-safe calls after it.
    const char* argv[] = {"nginx", "-p", p.c_str(), "-c", conf.c_str(), "-e", errorLogPath.c_str(), nullptr};
    const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("NginxServer: fork failed: ") + std::strerror(errno));
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in >= 0) ::dup2(in, 0);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::close_range(3, ~0U, 0);
      ::execve(kBinary, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      ::_exit(127);
    }
    pid_ = pid;
  }

  // Ready once nginx's pid file names our child (written only after its port is bound and
  // listening) and a connection is accepted.
  StartResult AwaitStart() {
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return errorLog().find("Address already in use") != std::string::npos ? StartResult::PortTaken
                                                                               : StartResult::Exited;
      }
      // nginx retries a busy port for a few seconds before it gives up; no need to wait for that.
      if (errorLog().find("Address already in use") != std::string::npos) return StartResult::PortTaken;
      if (PidFileNamesChild() && CanConnect(port_)) return StartResult::Ready;
      Pause();
    }
    return StartResult::TimedOut;
  }

  bool PidFileNamesChild() const {
    std::ifstream in(prefix_ / "nginx.pid");
    long pid = 0;
    return (in >> pid) && pid == pid_;
  }

  // Sends sig to nginx (SIGKILL: to its whole process group) and reaps it; after the stop limit,
  // kills the group.
  void Reap(int sig) {
    if (pid_ <= 0) return;
    ::kill(sig == SIGKILL ? -pid_ : pid_, sig);
    auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      Pause();
    }
    pid_ = -1;
  }

  std::filesystem::path root_;
  std::string serverConfig_;
  std::string httpConfig_;
  int workerConnections_ = 256;
  TempDir prefix_;
  int port_ = 0;
  pid_t pid_ = -1;  // nginx master, -1 once reaped
};

}  // namespace TestSupport
