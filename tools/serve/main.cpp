// orvane-serve: serves a server tree made by orvane-publish (version/<platform>/version.txt, the
// version folders with their manifests and files) over HTTP for local development.
//
//   orvane-serve DIR [--port N] [--host 127.0.0.1] [--quiet] [--cors ORIGIN]
//
// On start it prints one line, "orvane-serve: serving DIR on http://HOST:PORT", so that a script
// can read the port (--port 0, the default, picks a free one). Each request is then logged as
// "METHOD TARGET STATUS BYTES" (the target as received, query included, blanks shown as "%20";
// BYTES the body bytes) unless --quiet is given. SIGINT and SIGTERM stop it cleanly.
//
// Only GET and HEAD of regular files inside DIR are answered. Query strings are ignored for the
// lookup (the launcher adds "?time=T" and "?time = T" against caches). Requests with a ".." part,
// or whose file resolves outside DIR through a symbolic link, are refused with 403; everything
// else that is not a regular file inside DIR is 404. HEAD is answered by cpp-httplib from the GET
// handler; a single byte range is honoured (206, or 416 past the end).
//
// --cors ORIGIN lets a page of that origin ("http://127.0.0.1:8000", or "*" for any) read what
// is served, as the browser build's launcher does from a page on another origin: every answer
// carries Access-Control-Allow-Origin and exposes the headers the launcher reads
// (Content-Length, Content-Range, Content-Encoding), and a preflight (OPTIONS) for the Range
// header the launcher's resumed downloads send is answered with 204.
//
// Error lines start with "orvane-serve: "; kExitCodes lists the exit codes.

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// File lookup

// A request path resolved against the served folder: the file to send, or the status to answer.
struct Lookup {
  int status = 404;  // 200 when fd is set
  fs::path file;     // the file inside the root (its name gives the type)
  int fd = -1;       // open for reading when status is 200; the caller closes it
};

// The served folder: its canonical path, and a descriptor of it to open files beneath.
struct Root {
  fs::path path;
  int fd = -1;
};

// Opens a regular file for reading; -1 with errno (EISDIR for anything not a regular file).
int OpenRegular(int at, const char* path, long (*opener)(int, const char*)) {
  const int fd = static_cast<int>(opener(at, path));
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
  ::close(fd);
  errno = EISDIR;
  return -1;
}

// One openat2 beneath the root: links inside the tree are followed, while any way out (a link
// that climbs out, an absolute link) fails with EXDEV for the full check to judge.
long OpenBeneath(int root, const char* relative) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, root, relative, &how, sizeof how);
#else
  (void)root;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

// Resolves the decoded request path (query already removed by httplib) inside root, which must be
// canonical. Empty and "." parts are skipped, so "//x" and "/./x" stay relative to root.
Lookup Resolve(const Root& served, std::string_view requestPath) {
  const fs::path& root = served.path;
  if (requestPath.find('\0') != std::string_view::npos) return {400, {}};

  fs::path relative;
  size_t begin = 0;
  while (begin <= requestPath.size()) {
    size_t end = requestPath.find('/', begin);
    if (end == std::string_view::npos) end = requestPath.size();
    std::string_view part = requestPath.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {403, {}};
    relative /= std::string(part);
  }
  if (relative.empty()) return {404, {}};

  // Most requests are settled by one call; links that lead out of the tree, and kernels without
  // openat2, take the path-by-path check below.
  int fd = OpenRegular(served.fd, relative.c_str(), OpenBeneath);
  if (fd >= 0) return {200, relative, fd};
  if (errno == EACCES) return {403, {}};
  if (errno != EXDEV && errno != ENOSYS) return {404, {}};

  std::error_code ec;
  fs::path resolved = fs::canonical(root / relative, ec);
  if (ec) return {ec == std::errc::permission_denied ? 403 : 404, {}};

  // A symbolic link inside the tree may point anywhere; only targets inside root are served.
  fs::path inside = resolved.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return {403, {}};
  fd = OpenRegular(AT_FDCWD, resolved.c_str(), [](int, const char* path) -> long { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return {errno == EACCES ? 403 : 404, {}};
  return {200, resolved, fd};
}

std::string ContentType(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".json", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".xml", "application/xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".zip", "application/zip"},
  };
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

// The part of a file a request asks for: [first, first + length).
struct Span {
  int status = 200;  // 200 whole file, 206 one range, 416 unsatisfiable
  uint64_t first = 0;
  uint64_t length = 0;
};

// Applies a "Range: bytes=..." header to a file of the given size. One range is honoured (clamped to
// the file); several are ignored and the whole file is sent, which HTTP allows. httplib has already
// refused headers it cannot parse.
Span ApplyRange(const std::string& header, uint64_t size) {
  Span whole{200, 0, size};
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return whole;
  std::string range = header.substr(6);
  size_t dash = range.find('-');
  if (dash == std::string::npos) return whole;
  std::string from = range.substr(0, dash);
  std::string to = range.substr(dash + 1);
  auto number = [](const std::string& text) -> uint64_t { return std::strtoull(text.c_str(), nullptr, 10); };
  uint64_t first;
  uint64_t last = size == 0 ? 0 : size - 1;
  if (from.empty()) {
    uint64_t suffix = to.empty() ? 0 : number(to);
    if (suffix == 0 || size == 0) return {416, 0, 0};
    first = suffix >= size ? 0 : size - suffix;
  } else {
    first = number(from);
    if (!to.empty()) last = std::min(last, number(to));
  }
  if (first >= size || first > last) return {416, 0, 0};
  return {206, first, last - first + 1};
}

void ServeFile(const Root& root, const httplib::Request& req, httplib::Response& res) {
  Lookup lookup = Resolve(root, req.path);
  if (lookup.status != 200) {
    res.status = lookup.status;
    return;
  }
  const int fd = lookup.fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    res.status = 404;
    return;
  }
  uint64_t size = static_cast<uint64_t>(info.st_size);
  Span span = req.has_header("Range") ? ApplyRange(req.get_header_value("Range"), size) : Span{200, 0, size};
  if (span.status == 416) {
    ::close(fd);
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (span.status == 206) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                        std::to_string(span.first + span.length - 1) + "/" + std::to_string(size));
  }
  if (span.length == 0) {
    // httplib sends no length for an empty provider; an empty body gets "Content-Length: 0".
    ::close(fd);
    res.set_content(std::string(), ContentType(lookup.file));
    return;
  }
  // The descriptor lives as long as httplib keeps the provider, which may outlive this call.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  res.set_content_provider(
      static_cast<size_t>(span.length), ContentType(lookup.file),
      [file, base = span.first](size_t offset, size_t length, httplib::DataSink& sink) {
        offset += base;
        char buffer[64 * 1024];
        while (length > 0) {
          ssize_t got = ::pread(*file, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
          if (got <= 0) return false;  // the file shrank or failed under us: drop the connection
          if (!sink.write(buffer, static_cast<size_t>(got))) return false;
          offset += static_cast<size_t>(got);
          length -= static_cast<size_t>(got);
        }
        return true;
      });
}

// ---------------------------------------------------------------------------------------------
// Connections

// One client socket as an httplib stream, with one tolerance added: blanks inside a request target
// ("GET /versions.csv?time = 1 HTTP/1.1") are passed on as "%20", where httplib alone would answer
// 400 to a request line of more than three words.
class ClientStream final : public httplib::Stream {
 public:
  ClientStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
      : sock_(sock),
        readTimeoutMs_(static_cast<int>(readSec * 1000 + readUsec / 1000)),
        writeTimeoutMs_(static_cast<int>(writeSec * 1000 + writeUsec / 1000)) {}

  // The next read starts a request line.
  void BeginRequest() {
    atRequestLine_ = true;
    malformed_ = false;
  }

  // After a request line that could not be parsed, the rest of the connection cannot be trusted.
  bool RequestLineMalformed() const { return malformed_; }

  // Waits up to timeoutSec for the next request's first byte; gives up early once stopping is set.
  bool WaitForRequest(time_t timeoutSec, const std::atomic<int>& listenSocket) const {
    if (pos_ < buffer_.size()) return true;
    for (time_t waitedMs = 0; waitedMs < timeoutSec * 1000; waitedMs += kIdleSliceMs) {
      if (listenSocket == INVALID_SOCKET) return false;
      pollfd p{sock_, POLLIN, 0};
      int n = ::poll(&p, 1, kIdleSliceMs);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool is_readable() const override {
    if (pos_ < buffer_.size()) return true;
    // What waits to be sent goes before any wait for the client (a "100 Continue", say).
    if (!const_cast<ClientStream*>(this)->Flush()) return false;
    return Wait(POLLIN, readTimeoutMs_);
  }
  bool is_writable() const override { return Wait(POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!Flush()) return -1;
    if (atRequestLine_) {
      atRequestLine_ = false;
      ReadRequestLine();
    }
    if (pos_ < buffer_.size()) {
      size_t n = std::min(size, buffer_.size() - pos_);
      std::memcpy(ptr, buffer_.data() + pos_, n);
      pos_ += n;
      if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
      }
      return static_cast<ssize_t>(n);
    }
    if (!Wait(POLLIN, readTimeoutMs_)) return -1;
    return Recv(ptr, size);
  }

  // httplib writes a response's headers and its body in separate calls. They gather here and
  // leave together, so a small response is one segment that the client reads in one go, rather
  // than headers whose body follows in a second segment a moment later. Larger pieces go out
  // as they come. Flush sends what has gathered; the connection loop calls it after each
  // response, and reading does before it waits.
  ssize_t write(const char* ptr, size_t size) override {
    if (out_.size() + size <= kGatherBytes) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!Flush()) return -1;
    if (size <= kGatherBytes) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return SendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  bool Flush() {
    if (out_.empty()) return true;
    const bool sent = SendAll(out_.data(), out_.size());
    out_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  static constexpr int kIdleSliceMs = 100;
  static constexpr size_t kMaxRequestLine = 8192;
  static constexpr size_t kGatherBytes = 64 * 1024;

  bool SendAll(const char* ptr, size_t size) {
    while (size > 0) {
      if (!is_writable()) return false;
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      ptr += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Wait(short events, int timeoutMs) const {
    pollfd p{sock_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }

  ssize_t Recv(char* ptr, size_t size) {
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  // Buffers the request line and rewrites blanks inside its target. Lines that do not look like
  // "METHOD TARGET HTTP/x" are left alone for httplib to refuse.
  void ReadRequestLine() {
    size_t newline;
    malformed_ = true;
    while ((newline = buffer_.find('\n', pos_)) == std::string::npos) {
      if (buffer_.size() - pos_ > kMaxRequestLine || !Wait(POLLIN, readTimeoutMs_)) return;
      char chunk[4096];
      ssize_t n = Recv(chunk, sizeof chunk);
      if (n <= 0) return;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    size_t end = newline;
    if (end > pos_ && buffer_[end - 1] == '\r') --end;
    std::string_view line(buffer_.data() + pos_, end - pos_);
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first == std::string_view::npos || last <= first + 1) return;
    if (line.substr(last + 1).rfind("HTTP/", 0) != 0) return;
    malformed_ = false;
    std::string target(line.substr(first + 1, last - first - 1));
    if (target.find(' ') == std::string::npos) return;
    std::string fixed;
    for (char c : target) fixed += (c == ' ') ? std::string("%20") : std::string(1, c);
    buffer_.replace(pos_ + first + 1, target.size(), fixed);
  }

  template <class Getter>
  void Address(Getter getter, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (getter(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(serv);
  }

  int sock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  bool atRequestLine_ = false;
  bool malformed_ = false;  // the last request line was not "METHOD TARGET HTTP/x"
  std::string buffer_;  // bytes read ahead of httplib, from pos_
  size_t pos_ = 0;
  std::string out_;  // bytes written by httplib, not sent yet
};

// httplib's server with its per-connection loop replaced, so that each request line passes through
// ClientStream first. Keep-alive limits and time-outs are httplib's own settings.
class DevServer final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    // Headers and body go out in separate writes; with Nagle's algorithm the body of a kept-alive
    // response would wait for the client's delayed acknowledgement (about 40 ms on Linux).
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    bool ok = true;
    {
      ClientStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
      for (size_t left = keep_alive_max_count_; left > 0 && ok; --left) {
        if (!stream.WaitForRequest(keep_alive_timeout_sec_, svr_sock_)) break;
        stream.BeginRequest();
        bool closed = false;
        // Ranges are applied by ServeFile, which knows the file's size (httplib's own handling
        // announces ranges past the end of a streamed file).
        ok = process_request(stream, left == 1, closed, [](httplib::Request& req) { req.ranges.clear(); });
        ok = stream.Flush() && ok;
        if (closed || stream.RequestLineMalformed()) break;
      }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// ---------------------------------------------------------------------------------------------
// Start-up

std::mutex logMutex;

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
  // Body bytes: what Content-Length announced, none for HEAD (httplib sends whole bodies or fails).
  size_t bytes = req.method == "HEAD" ? 0 : res.get_header_value<uint64_t>("Content-Length");
  std::lock_guard lock(logMutex);
  std::printf("%s %s %d %zu\n", req.method.empty() ? "-" : req.method.c_str(),
              req.target.empty() ? "-" : req.target.c_str(), res.status, bytes);
  std::fflush(stdout);
}

// The --help footer: every code main returns.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    stopped by SIGINT or SIGTERM\n"
    "  1    DIR cannot be opened, the port cannot be bound, or listening stopped unexpectedly\n"
    "  1xx  a bad command line: 105 a value that fails its check (DIR not a folder, --port not\n"
    "       a number in 0-65535), 106 DIR missing, 109 an unexpected argument, 114 an option\n"
    "       without its value";

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int port = 0;
  std::string host = "127.0.0.1";
  bool quiet = false;
  std::string cors;

  CLI::App app{"orvane-serve: serves a server tree over HTTP for local development"};
  app.set_version_flag("--version", "orvane-serve " ORVANE_VERSION);
  app.footer(kExitCodes);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("orvane-serve: ") + e.what() + " (see --help)\n";
  });
  app.add_option("DIR", dir, "Folder to serve (the server tree made by orvane-publish)")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--port", port, "Port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535))->capture_default_str();
  app.add_option("--host", host, "Address to bind")->capture_default_str();
  app.add_flag("--quiet", quiet, "Do not log requests");
  app.add_option("--cors", cors, "Let pages of this origin (\"http://HOST:PORT\", or \"*\") read what is served")
      ->check(CLI::Validator(
          [](std::string& value) {
            if (value == "*") return std::string();
            const bool scheme = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
            const size_t host = value.find("://") + 3;
            if (!scheme || host >= value.size() || value.find('/', host) != std::string::npos ||
                value.find_first_of(" \t\r\n,") != std::string::npos)
              return std::string("expected an origin (scheme://host[:port], no path) or *");
            return std::string();
          },
          "ORIGIN"));
  CLI11_PARSE(app, argc, argv);

  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-serve: cannot open %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  // Stop signals are taken by one thread with sigwait; every other thread, httplib's workers
  // included, inherits the blocked mask. A reader that goes away must not kill the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  DevServer server;
  // httplib's default options add SO_REUSEPORT, which lets a second server share a busy port and
  // split its connections; a busy port must fail instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const Root served{root, ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (served.fd < 0) {
    std::fprintf(stderr, "orvane-serve: cannot open %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  server.Get(".*", [&served](const httplib::Request& req, httplib::Response& res) { ServeFile(served, req, res); });
  if (!cors.empty()) {
    server.set_post_routing_handler([&cors](const httplib::Request&, httplib::Response& res) {
      res.set_header("Access-Control-Allow-Origin", cors);
      res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Encoding");
      if (cors != "*") res.set_header("Vary", "Origin");
    });
    server.Options(".*", [](const httplib::Request&, httplib::Response& res) {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, HEAD");
      res.set_header("Access-Control-Allow-Headers", "Range");
      res.set_header("Access-Control-Max-Age", "600");
    });
  }
  if (!quiet) server.set_logger(LogRequest);

  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "orvane-serve: cannot listen on %s port %d\n", host.c_str(), port);
    return 1;
  }
  {
    std::lock_guard lock(logMutex);
    std::printf("orvane-serve: serving %s on http://%s:%d\n", dir.c_str(), UrlHost(host).c_str(), bound);
    std::fflush(stdout);
  }

  std::atomic<bool> stopping = false;
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping = true;
    server.stop();
  });

  bool listened = server.listen_after_bind();
  if (!stopping) pthread_kill(signalThread.native_handle(), SIGTERM);  // wake the waiter
  signalThread.join();
  if (!stopping && !listened) {
    std::fprintf(stderr, "orvane-serve: stopped listening unexpectedly\n");
    return 1;
  }
  return 0;
}
