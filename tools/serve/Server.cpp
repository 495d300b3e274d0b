#include "tools/serve/Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneServe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHead = 16 * 1024;         // request line and headers; more is answered 431
constexpr size_t kReadAhead = 64 * 1024;       // pipelined requests held while a response goes out
constexpr uint64_t kInlineBody = 64 * 1024;    // bodies up to this leave with their headers
constexpr size_t kSendfileChunk = 8u << 20;    // one sendfile call at most, so loops take turns

std::mutex logMutex;

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the comma-separated header value holds the token (case ignored).
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (IEquals(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, percent-decoded; false when a "%" is not followed by two hex digits.
bool DecodePath(std::string_view path, std::string& decoded) {
  decoded.clear();
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return false;
    const int high = HexDigit(path[i + 1]);
    const int low = HexDigit(path[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// One parsed request head.
struct Request {
  std::string method;
  std::string target;  // as received, blanks shown as "%20"
  bool http10 = false;
  bool keepAlive = true;  // what the client asks for
  bool hasBody = false;   // a Content-Length above 0 or a Transfer-Encoding: the body is not read
  std::string range;      // the Range header's value, if any
  bool hasRange = false;
};

// Parses the head (request line and headers, without the blank line). 0 when it parses, else the
// status to answer (400).
int ParseHead(std::string_view head, Request& request) {
  size_t lineEnd = head.find('\n');
  std::string_view line = head.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last <= first + 1) return 400;
  const std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return 400;
  request.http10 = version == "HTTP/1.0";
  request.keepAlive = !request.http10;
  request.method.assign(line.substr(0, first));
  // Blanks inside the target ("/versions.csv?time = 1") are taken as part of it.
  request.target.clear();
  for (char c : line.substr(first + 1, last - first - 1)) {
    if (c == ' ') request.target += "%20";
    else request.target += c;
  }
  while (lineEnd != std::string_view::npos) {
    head.remove_prefix(lineEnd + 1);
    lineEnd = head.find('\n');
    line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') return 400;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (IEquals(name, "Connection")) {
      if (HasToken(value, "close")) request.keepAlive = false;
      else if (HasToken(value, "keep-alive")) request.keepAlive = true;
    } else if (IEquals(name, "Range")) {
      request.range.assign(value);
      request.hasRange = true;
    } else if (IEquals(name, "Content-Length")) {
      request.hasBody = request.hasBody || value != "0";
    } else if (IEquals(name, "Transfer-Encoding")) {
      request.hasBody = true;
    }
  }
  return 0;
}

// The processors this process may run on (taskset, cgroups' cpusets), at least 1.
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One event loop: the connections it accepted, each a small state machine fed by epoll events.

class Server::Loop {
 public:
  Loop(const Root& root, const ServerOptions& options, int listenFd, int stopFd)
      : root_(root), options_(options), listenFd_(listenFd), stopFd_(stopFd) {}

  ~Loop() {
    for (auto& [fd, connection] : connections_) Release(*connection);
    if (epoll_ >= 0) ::close(epoll_);
  }

  // Serves until the stop descriptor is readable; false when epoll itself fails.
  bool Run() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return false;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.ptr = &stopTag_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd_, &stop) != 0) return false;
    if (!WatchListen()) return false;
    std::vector<epoll_event> events(256);
    const int sweepMs = std::clamp(options_.headerTimeoutMs / 4, 10, 250);
    Clock::time_point nextSweep = Clock::now() + std::chrono::milliseconds(sweepMs);
    for (;;) {
      const int wait = !resume_.empty() ? 0 : connections_.empty() && listening_ ? -1 : sweepMs;
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait);
      if (n < 0 && errno != EINTR) return false;
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &stopTag_) return true;
        if (tag == &listenTag_) {
          Accept();
          continue;
        }
        OnEvent(*static_cast<Connection*>(tag), events[i].events);
      }
      ResumeSetAside();
      const Clock::time_point now = Clock::now();
      if (now >= nextSweep) {
        Sweep(now);
        nextSweep = now + std::chrono::milliseconds(sweepMs);
      }
    }
  }

 private:
  enum class State { Reading, Writing };

  struct Connection {
    int fd = -1;
    State state = State::Reading;
    std::string in;            // received, not yet taken by a request
    std::string out;           // headers (and a small body) still to send, from outAt
    size_t outAt = 0;
    int file = -1;             // the body still to send with sendfile
    off_t fileAt = 0;
    uint64_t fileLeft = 0;
    bool closeAfter = false;   // close once the response is out
    bool peerClosed = false;   // the client sends no more
    bool cutShort = false;     // the body could not be read whole: end the connection after out
    int answered = 0;          // responses begun on this connection
    Clock::time_point deadline;
  };

  bool WatchListen() {
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;  // one loop woken per new connection
    listen.data.ptr = &listenTag_;
    listening_ = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd_, &listen) == 0;
    return listening_;
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: stop taking connections for a moment rather than spin on them.
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listenFd_, nullptr);
          listening_ = false;
          resumeListen_ = Clock::now() + std::chrono::milliseconds(100);
        }
        return;  // EAGAIN (another loop took it), or a connection that went before it was taken
      }
      // Headers and a body that does not fit their segment go out in separate calls; with
      // Nagle's algorithm the second would wait for the client's delayed acknowledgement.
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->deadline = Clock::now() + std::chrono::milliseconds(options_.headerTimeoutMs);
      epoll_event event{};
      event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
      event.data.ptr = connection.get();
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        continue;
      }
      connections_.emplace(fd, std::move(connection));
    }
  }

  void OnEvent(Connection& c, uint32_t events) {
    if (events & EPOLLERR) return Close(c);
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) {
      if (!ReadMore(c)) return Close(c);
    }
    Progress(c);
  }

  // Takes what the client sent, up to the read-ahead; false when the connection failed.
  bool ReadMore(Connection& c) {
    char chunk[16 * 1024];
    while (!c.peerClosed && c.in.size() < kReadAhead) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c.in.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        c.peerClosed = true;
        break;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
  }

  // Serves requests while the connection lets it: each response goes out whole before the next
  // request is looked at. Closes the connection when it is done with it.
  void Progress(Connection& c) {
    for (;;) {
      if (c.state == State::Writing) {
        const int sent = Send(c);
        if (sent < 0) return Close(c);
        if (sent == 0) return;  // the socket is full: EPOLLOUT resumes
        if (c.closeAfter) return Close(c);
        c.state = State::Reading;
        c.deadline = Clock::now() + std::chrono::milliseconds(options_.headerTimeoutMs);
        if (!ReadMore(c)) return Close(c);
        continue;
      }
      // Empty lines before a request line are allowed (and some clients send one after a body).
      size_t skip = 0;
      while (skip < c.in.size() && (c.in[skip] == '\r' || c.in[skip] == '\n')) ++skip;
      if (skip > 0) c.in.erase(0, skip);
      size_t end = c.in.find("\r\n\r\n");
      size_t endLength = 4;
      const size_t bare = c.in.find("\n\n");
      if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
        end = bare;
        endLength = 2;
      }
      if (end == std::string::npos) {
        if (c.in.size() > kMaxHead) {
          Answer(c, Request{}, 431, true);
          continue;
        }
        if (c.peerClosed) return Close(c);
        return;
      }
      if (end > kMaxHead) {
        Answer(c, Request{}, 431, true);
        continue;
      }
      Request request;
      const int invalid = ParseHead(std::string_view(c.in).substr(0, end), request);
      c.in.erase(0, end + endLength);
      if (invalid != 0) {
        Answer(c, request, invalid, true);
        continue;
      }
      Respond(c, request);
    }
  }

  // Builds the response to one request and makes the connection write it.
  void Respond(Connection& c, const Request& request) {
    const bool lastAllowed = c.answered + 1 >= options_.keepAliveRequests;
    const bool close = !request.keepAlive || request.hasBody || lastAllowed || c.peerClosed;
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) return Answer(c, request, 405, close, "Allow: GET, HEAD\r\n");
    std::string_view target = request.target;
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
      const size_t path = target.find('/', target.find("//") + 2);
      target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    if (target.empty() || target[0] != '/') return Answer(c, request, 400, true);
    std::string path;
    if (!DecodePath(target.substr(0, target.find_first_of("?#")), path)) return Answer(c, request, 400, true);

    Lookup lookup = Resolve(root_, path);
    if (lookup.status != 200) return Answer(c, request, lookup.status, close);
    struct stat info {};
    if (::fstat(lookup.fd, &info) != 0) {
      ::close(lookup.fd);
      return Answer(c, request, 404, close);
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const Span span = request.hasRange ? ApplyRange(request.range, size) : Span{200, 0, size};
    if (span.status == 416) {
      ::close(lookup.fd);
      return Answer(c, request, 416, close, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
    }
    std::string extra = "Content-Type: " + ContentType(lookup.file) + "\r\nAccept-Ranges: bytes\r\n";
    if (span.status == 206)
      extra += "Content-Range: bytes " + std::to_string(span.first) + "-" + std::to_string(span.first + span.length - 1) +
               "/" + std::to_string(size) + "\r\n";
    Begin(c, request, span.status, close, extra, span.length, head ? 0 : span.length);
    if (head || span.length == 0) {
      ::close(lookup.fd);
      return;
    }
    if (span.length <= kInlineBody) {
      // A small body rides in the headers' buffer: one segment, one read for the client.
      const size_t at = c.out.size();
      c.out.resize(at + span.length);
      size_t got = 0;
      while (got < span.length) {
        const ssize_t n = ::pread(lookup.fd, c.out.data() + at + got, span.length - got, static_cast<off_t>(span.first + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      ::close(lookup.fd);
      if (got < span.length) {  // the file shrank or failed under us: what was promised cannot be sent
        c.out.resize(at + got);
        c.cutShort = true;
      }
      return;
    }
    c.file = lookup.fd;
    c.fileAt = static_cast<off_t>(span.first);
    c.fileLeft = span.length;
  }

  // A response without a body (an error, a 416, a 405).
  void Answer(Connection& c, const Request& request, int status, bool close, const std::string& extra = {}) {
    Begin(c, request, status, close, extra, 0, 0);
  }

  // Puts the status line and headers in the output buffer and logs the answer; the body, if any,
  // is added by the caller.
  void Begin(Connection& c, const Request& request, int status, bool close, const std::string& extra,
             uint64_t contentLength, uint64_t bodyBytes) {
    ++c.answered;
    c.closeAfter = close;
    c.cutShort = false;
    c.state = State::Writing;
    c.out.clear();
    c.outAt = 0;
    c.out += "HTTP/1.1 ";
    c.out += std::to_string(status);
    c.out += ' ';
    c.out += Reason(status);
    c.out += "\r\n";
    c.out += extra;
    c.out += "Content-Length: ";
    c.out += std::to_string(contentLength);
    c.out += close ? "\r\nConnection: close\r\n\r\n" : (request.http10 ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\n\r\n");
    c.deadline = Clock::now() + std::chrono::milliseconds(options_.sendTimeoutMs);
    if (options_.log != nullptr) {
      std::lock_guard lock(logMutex);
      std::fprintf(options_.log, "%s %s %d %llu\n", request.method.empty() ? "-" : request.method.c_str(),
                   request.target.empty() ? "-" : request.target.c_str(), status,
                   static_cast<unsigned long long>(bodyBytes));
      std::fflush(options_.log);
    }
  }

  // Sends what is pending: 1 when the response is out, 0 when the socket is full, -1 when the
  // connection failed (or a short body means it must end).
  int Send(Connection& c) {
    while (c.outAt < c.out.size()) {
      const int more = c.file >= 0 ? MSG_MORE : 0;
      const ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | more);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
      }
      c.outAt += static_cast<size_t>(n);
      c.deadline = Clock::now() + std::chrono::milliseconds(options_.sendTimeoutMs);
    }
    if (c.file < 0) return c.cutShort ? -1 : 1;  // a body cut short ends the connection
    while (c.fileLeft > 0) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(c.fileLeft, kSendfileChunk));
      const ssize_t n = ::sendfile(c.fd, c.file, &c.fileAt, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
      }
      if (n == 0) return -1;  // the file shrank under us
      c.fileLeft -= static_cast<uint64_t>(n);
      c.deadline = Clock::now() + std::chrono::milliseconds(options_.sendTimeoutMs);
      // A big body on a fast client would keep this loop on one connection: let the others have a
      // turn, resuming through the next event. The socket stays writable, so no event comes by
      // itself; the connection is put on the list to resume.
      if (c.fileLeft > 0 && n == static_cast<ssize_t>(count)) {
        resume_.push_back(c.fd);
        return 0;
      }
    }
    ::close(c.file);
    c.file = -1;
    return 1;
  }

  // Closes connections past their deadline and resumes what was set aside.
  void Sweep(Clock::time_point now) {
    if (!listening_ && now >= resumeListen_) WatchListen();
    std::vector<Connection*> late;
    for (auto& [fd, connection] : connections_)
      if (now >= connection->deadline) late.push_back(connection.get());
    for (Connection* c : late) {
      if (c->state == State::Reading && !c->in.empty()) {
        // Part of a request came, not all of it in time: say so, as far as the socket takes it.
        static const char kTimeout[] = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c->fd, kTimeout, sizeof kTimeout - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (options_.log != nullptr) {
          std::lock_guard lock(logMutex);
          std::fprintf(options_.log, "- - 408 0\n");
          std::fflush(options_.log);
        }
      }
      Close(*c);
    }
  }

  void Release(Connection& c) {
    if (c.file >= 0) ::close(c.file);
    ::close(c.fd);
  }

  void Close(Connection& c) {
    Release(c);  // closing the socket takes it out of the epoll set
    connections_.erase(c.fd);
  }

  // Big bodies set aside by Send for others to have a turn; resumed after each round of events.
  void ResumeSetAside() {
    std::vector<int> again;
    again.swap(resume_);
    for (int fd : again) {
      auto it = connections_.find(fd);
      if (it != connections_.end()) Progress(*it->second);
    }
  }

  const Root& root_;
  const ServerOptions& options_;
  const int listenFd_;
  const int stopFd_;
  int epoll_ = -1;
  bool listening_ = false;
  Clock::time_point resumeListen_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::vector<int> resume_;
  char stopTag_ = 0;
  char listenTag_ = 0;
};

// ---------------------------------------------------------------------------------------------

Server::Server(Root root, ServerOptions options) : root_(std::move(root)), options_(options) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Server::~Server() {
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

int Server::Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int fd = -1;
  for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR only: a second server must not share a busy port (SO_REUSEPORT would let it).
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
      const int err = errno;
      ::close(fd);
      fd = -1;
      errno = err;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  listenFd_ = fd;
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

bool Server::Run() {
  if (listenFd_ < 0 || stopFd_ < 0) return false;
  // As many connections as the hard limit allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const int count = options_.threads > 0 ? options_.threads : std::min(8, UsableProcessors());
  std::atomic<bool> failed = false;
  auto run = [this, &failed] {
    Loop loop(root_, options_, listenFd_, stopFd_);
    if (!loop.Run()) failed = true;
    Stop();  // one loop failing ends the others
  };
  std::vector<std::thread> others;
  for (int i = 1; i < count; ++i) others.emplace_back(run);
  run();
  for (std::thread& thread : others) thread.join();
  return !failed;
}

void Server::Stop() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
}

}  // namespace OrvaneServe
