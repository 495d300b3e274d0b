// orvane-serve, run as a child process the way scripts run it: port 0, the port read from its
// first stdout line, requests over real sockets.

#include "support/RawHttp.h"
#include "support/TargetCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::RawHttp;
using TestSupport::RawRequest;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Starts the real server binary on a temporary tree, talks to it over sockets and checks replies,
// log lines and exit codes. ServeProcess owns the child and the pipe that carries its output; the
// fixture builds the tree and starts a server on a port the system picks. The start line must be
// read first, since it gives the port for the requests, and log lines can then be read in order.
// Stopping or waiting drains the pipe before reaping the child, so the remaining output can still
// be read afterwards. This timeout applies to each wait for output, so a child that keeps printing
// is not cut off.
constexpr int kWatchdogMs = 20'000;  // a child that says nothing for this long has hung

// orvane-serve as a child process with its stdout (and stderr) read through a pipe.
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> args) {
    args.insert(args.begin(), ORVANE_SERVE_PATH);
    args = TestSupport::TargetCommand(std::move(args));
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("ServeProcess: pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~ServeProcess() {
    // `pid_` is still positive only if nobody has waited for the child. Killing and reaping it
    // here keeps a test that returns early from leaving a server or a zombie behind.
    if (pid_ > 0) Stop(SIGKILL);
    if (out_ >= 0) ::close(out_);
  }

  // Reads the start line and takes the port from it; false (with the line in startLine) otherwise.
  bool Started() {
    startLine = ReadLine();
    size_t colon = startLine.rfind(':');
    if (startLine.rfind("orvane-serve: serving ", 0) != 0 || colon == std::string::npos) return false;
    port = std::atoi(startLine.c_str() + colon + 1);
    return port > 0;
  }

  // The next output line without its newline; "" at end of output or when the watchdog fires.
  std::string ReadLine() {
    size_t newline;
    // One read can bring several lines or part of one. Whatever follows the first newline stays in
    // `buffer_` for the next call, and no read happens while a whole line is already there.
    while ((newline = buffer_.find('\n')) == std::string::npos) {
      if (!Fill()) {
        // Output that ends without a newline is returned as it is, so a last partial line is not
        // lost.
        std::string rest = std::move(buffer_);
        buffer_.clear();
        return rest;
      }
    }
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    return line;
  }

  // What is left of the output (after Wait or Stop: all of it).
  std::string ReadToEnd() {
    while (Fill()) {
    }
    // After Wait or Stop has reached the end, the loop stops at once and this hands over what they
    // buffered. Lines already taken with ReadLine, such as the start line, are not part of it.
    return std::exchange(buffer_, {});
  }

  // Sends sig and returns the wait status.
  int Stop(int sig) {
    ::kill(pid_, sig);
    return Wait();
  }

  // Waits for the child to end (its output closes) and returns the wait status. A child still
  // running when the watchdog fires is killed, so a hang fails the test instead of stalling it.
  int Wait() {
    // Reading while waiting keeps the child from blocking on a full pipe, which would stop it from
    // ever exiting. The bytes stay in `buffer_` for ReadToEnd.
    while (Fill()) {
    }
    // Without `eof_` the loop ended because the child went silent, not because it closed its
    // output; the waitpid below would then block unless the child is killed.
    if (!eof_) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Tells the destructor that the child is reaped. Stop must not be called after this, because
    // kill with pid -1 addresses every process the caller may signal.
    pid_ = -1;
    // This is the raw wait status, so callers must test WIFEXITED before they use WEXITSTATUS. A
    // child killed by the watchdog shows as ended by a signal.
    return status;
  }

  pid_t pid() const { return pid_; }

  std::string startLine;
  int port = 0;

 private:
  // Reads more output; false at its end (eof_) or when the watchdog fires.
  bool Fill() {
    if (eof_) return false;
    pollfd p{out_, POLLIN, 0};
    // A timeout and a poll error both return false but leave `eof_` unset, which is how Wait tells
    // a silent child from a finished one.
    if (::poll(&p, 1, kWatchdogMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    // Zero means that all write ends are closed. A read error is treated the same way, so no
    // caller loops on a broken pipe.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string buffer_;
};

// A server tree as the publisher lays it out, next to a secret file that must never be served.
class OrvaneServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tree() / "version/Android/version.txt", kVersionList);
    WriteFile(tree() / "version/Android/1.0.2/versions.csv", kManifest);
    // The length is given because the data contains a zero byte, which would end a C string: 1 + 3
    // + 3 = 7 bytes, the size in the manifest row. The literal is split since the E of ELF would
    // otherwise be read as part of the hex escape.
    WriteFile(tree() / "version/Android/1.0.2/hotupdatedll", std::string("\x7f" "ELF\0\1\2", 7));
    WriteFile(tree() / "empty.txt", "");
    WriteFile(base / "secret.txt", kSecret);
    // The two links that lead outside have plain names, so a check of the request path for `..`
    // alone would not catch them; the server has to look at where they end.
    std::filesystem::create_symlink(base / "secret.txt", tree() / "leak.txt");
    std::filesystem::create_symlink(base.path(), tree() / "up");
    // A relative link target is resolved from the link's own folder, so this one stays inside the
    // tree.
    std::filesystem::create_symlink("version/Android/version.txt", tree() / "latest.txt");
  }

  std::filesystem::path tree() const { return base / "tree"; }

  // Starts orvane-serve on tree() with the extra arguments; fails the test if it does not start.
  std::unique_ptr<ServeProcess> Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{tree().string(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto serve = std::make_unique<ServeProcess>(args);
    // A fatal assertion cannot be used in a function that returns a value, so after a failed start
    // the test goes on with the process it gets and its requests fail too.
    EXPECT_TRUE(serve->Started()) << "start line: " << serve->startLine;
    return serve;
  }

  static constexpr const char* kVersionList = R"([{"channel":2019999,"version":"1.0.2"}])";
  static constexpr const char* kManifest = "hotupdatedll,0123456789abcdef0123456789abcdef,7\n";
  static constexpr const char* kSecret = "top secret";
  // Each test has its own fixture object and so its own folder, and no test sees files or links
  // from another.
  TempDir base{"orvane-serve-test"};
};

TEST_F(OrvaneServeTest, PrintsStartLineWithTheDirAndARealPort) {
  ServeProcess serve({tree().string(), "--port", "0"});
  ASSERT_TRUE(serve.Started()) << serve.startLine;
  // The port was parsed with atoi, which ignores trailing text. Comparing the whole line also
  // proves that nothing follows the digits.
  EXPECT_EQ(serve.startLine,
            "orvane-serve: serving " + tree().string() + " on http://127.0.0.1:" + std::to_string(serve.port));
}

TEST_F(OrvaneServeTest, GetServesTheFileWithItsTypeAndLogsOneLine) {
  auto serve = Start();
  auto reply = RawHttp(serve->port, RawRequest("/version/Android/version.txt"));
  ASSERT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.body, kVersionList);
  EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(reply.headers["content-length"], std::to_string(std::strlen(kVersionList)));
  // The last field is the number of body bytes, here 39. ReadLine waits for the line to arrive, so
  // it does not matter if the server logs after it has replied.
  EXPECT_EQ(serve->ReadLine(), "GET /version/Android/version.txt 200 " + std::to_string(std::strlen(kVersionList)));

  auto binary = RawHttp(serve->port, RawRequest("/version/Android/1.0.2/hotupdatedll"));
  ASSERT_EQ(binary.status, 200) << binary.error;
  // This file contains a zero byte, so the comparison fails if the body is cut at it or changed as
  // text.
  EXPECT_EQ(binary.body, ReadFile(tree() / "version/Android/1.0.2/hotupdatedll"));
  EXPECT_EQ(binary.headers["content-type"], "application/octet-stream");
}

TEST_F(OrvaneServeTest, QueryIsIgnoredForTheLookup) {
  auto serve = Start();
  const std::string path = "/version/Android/1.0.2/versions.csv";
  // The forms cover encoded spaces, plain spaces, several parameters and an empty query. None of
  // them may change which file is found or the type derived from its name.
  for (const char* query : {"?time=1", "?time%20=%201", "?time = 1", "?time = 1700000000&x=y", "?"}) {
    SCOPED_TRACE(query);
    auto reply = RawHttp(serve->port, RawRequest(path + query));
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(reply.body, kManifest);
    EXPECT_EQ(reply.headers["content-type"], "text/csv; charset=utf-8");
  }
}

TEST_F(OrvaneServeTest, AnswersWhatIsNotAFileInsideTheTreeWith404) {
  auto serve = Start();
  // Apart from names that do not exist, these include folders, which get neither a listing nor an
  // index page, and a path that continues below a regular file.
  for (const char* target : {"/missing.txt", "/version/Android/2.0/versions.csv", "/version", "/", "/version/Android/version.txt/x"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(RawHttp(serve->port, RawRequest(target)).status, 404);
  }
  // Only the log line of the first request is read; it shows that a 404 is logged with a size of
  // 0.
  EXPECT_EQ(serve->ReadLine(), "GET /missing.txt 404 0");
}

TEST_F(OrvaneServeTest, NeverServesAnythingOutsideTheTree) {
  auto serve = Start();
  const std::string secret = (base / "secret.txt").string();
  const std::vector<std::string> escapes = {
      "/../secret.txt",
      "/version/../../secret.txt",
      "/version/Android/../../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/version/%2e%2e/%2e%2e/secret.txt",
      "/..%2fsecret.txt",
      "/" + secret,   // "//abs/path": stays relative to the tree
      secret,         // "/abs/path"
      "/leak.txt",    // symbolic link to a file outside
      "/up/secret.txt",  // symbolic link to a folder outside
  };
  for (const auto& target : escapes) {
    SCOPED_TRACE(target);
    auto reply = RawHttp(serve->port, RawRequest(target));
    // Either refusal will do here, because some targets break out of the tree while others just
    // name nothing inside it, such as the absolute path looked up below the root.
    EXPECT_TRUE(reply.status == 403 || reply.status == 404) << reply.status << " " << reply.error;
    EXPECT_EQ(reply.body.find(kSecret), std::string::npos);
  }
  // For a link and for a plain `..` that lead to an existing file outside, the answer is fixed at
  // 403, so it stays distinct from a missing file.
  EXPECT_EQ(RawHttp(serve->port, RawRequest("/leak.txt")).status, 403);
  EXPECT_EQ(RawHttp(serve->port, RawRequest("/../secret.txt")).status, 403);

  // A link that stays inside is an ordinary file.
  auto inside = RawHttp(serve->port, RawRequest("/latest.txt"));
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, kVersionList);
}

TEST_F(OrvaneServeTest, HeadSendsTheHeadersWithoutTheBody) {
  auto serve = Start();
  auto reply = RawHttp(serve->port, RawRequest("/version/Android/1.0.2/versions.csv?time = 5", "HEAD"));
  ASSERT_EQ(reply.status, 200) << reply.error;
  // The header gives the 48 bytes a GET would send, while the log line below gives 0, since no
  // body bytes were sent.
  EXPECT_EQ(reply.headers["content-length"], std::to_string(std::strlen(kManifest)));
  EXPECT_EQ(reply.body, "");
  // The target was given with plain spaces and is logged with %20, which keeps the fields of the
  // line separable at spaces.
  EXPECT_EQ(serve->ReadLine(), "HEAD /version/Android/1.0.2/versions.csv?time%20=%205 200 0");

  EXPECT_EQ(RawHttp(serve->port, RawRequest("/missing.txt", "HEAD")).status, 404);
}

TEST_F(OrvaneServeTest, HonoursOneByteRange) {
  auto serve = Start();
  const std::string path = "/version/Android/version.txt";
  const std::string whole = kVersionList;
  // Expected values are computed from the content, 39 bytes here. `bytes=-3` means the last three
  // bytes, 36-38/39, and `bytes=2-10000` is cut to 2-38/39, which is 37 bytes.
  const std::string size = std::to_string(whole.size());
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {"bytes=1-4", 206, whole.substr(1, 4), "bytes 1-4/" + size},
      {"bytes=5-", 206, whole.substr(5), "bytes 5-" + std::to_string(whole.size() - 1) + "/" + size},
      {"bytes=-3", 206, whole.substr(whole.size() - 3), "bytes " + std::to_string(whole.size() - 3) + "-" + std::to_string(whole.size() - 1) + "/" + size},
      {"bytes=2-10000", 206, whole.substr(2), "bytes 2-" + std::to_string(whole.size() - 1) + "/" + size},
      {"bytes=10000-", 416, "", "bytes */" + size},
      {"bytes=10000-20000", 416, "", "bytes */" + size},
      {"bytes=0-1,4-5", 200, whole, ""},  // several ranges: the whole file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto reply = RawHttp(serve->port, RawRequest(path, "GET", std::string("Range: ") + c.range + "\r\n"));
    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers["content-range"], c.contentRange);
    // The length of a 416 reply is left open; for the others it must be that of the part sent, not
    // of the whole file.
    if (c.status != 416) {
      EXPECT_EQ(reply.headers["content-length"], std::to_string(c.body.size()));
    }
  }
  // An empty file has no byte 0, so even the range that starts at the beginning cannot be
  // satisfied.
  EXPECT_EQ(RawHttp(serve->port, RawRequest("/empty.txt", "GET", "Range: bytes=0-\r\n")).status, 416);
}

TEST_F(OrvaneServeTest, EmptyFileHasZeroLength) {
  auto serve = Start();
  auto reply = RawHttp(serve->port, RawRequest("/empty.txt"));
  ASSERT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.headers["content-length"], "0");
  EXPECT_EQ(reply.body, "");
}

// libcurl may deliver one body in several pieces, so this appends, and callers clear the string
// before each request. It must return the full byte count, as anything else makes libcurl abort
// the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The launcher's client: libcurl, one handle reused, so requests share one kept-alive connection.
TEST_F(OrvaneServeTest, ServesSeveralRequestsOnOneLibcurlConnection) {
  auto serve = Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(serve->port);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  struct Step {
    std::string url;
    // libcurl takes the range without the `bytes=` prefix. `0-11` is inclusive and gives 12 bytes,
    // the `hotupdatedll` at the start of the manifest.
    const char* range;
    long status;
    std::string body;
  } steps[] = {
      {base + "/version/Android/version.txt?time=1700000000", nullptr, 200, kVersionList},
      {base + "/version/Android/1.0.2/versions.csv?time%20=%201700000000", nullptr, 200, kManifest},
      {base + "/version/Android/1.0.2/versions.csv", "0-11", 206, std::string(kManifest).substr(0, 12)},
      {base + "/nothing-here", nullptr, 404, ""},
      {base + "/version/Android/version.txt", nullptr, 200, kVersionList},
  };
  long connects = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.url);
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, step.url.c_str());
    // The handle keeps its options between requests. A null range clears the one of the step
    // before; without that the 404 step and the last one would still ask for bytes 0-11.
    curl_easy_setopt(curl, CURLOPT_RANGE, step.range);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    long newConnections = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
    // Counts the connections newly opened for each transfer. With reuse the sum is 1 + 0 + 0 + 0 +
    // 0 = 1, so a server that closes after the partial reply or the 404 would raise it.
    connects += newConnections;
    EXPECT_EQ(status, step.status);
    EXPECT_EQ(body, step.body);
  }
  curl_easy_cleanup(curl);
  EXPECT_EQ(connects, 1);
}

// The server's end of the connection whose client end is clientPort, duplicated into this process
// (pidfd_getfd); -1 with errno set when the kernel or its ptrace rules refuse, or none matches.
int ServerSocketFor(pid_t server, int clientPort) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
  if (pidfd < 0) return -1;
  int found = -1;
  // This is what the caller sees if the loop ends without a match.
  int error = ENOENT;
  // The entries of this folder are named after the process's descriptor numbers, so the file name
  // gives the number to duplicate.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd")) {
    int remote = std::atoi(entry.path().filename().c_str());
    int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, remote, 0));
    if (fd < 0) {
      // These two errors mean that duplicating is not permitted or not supported at all, so trying
      // further descriptors is pointless. Other errors, such as a descriptor closed since it was
      // listed, concern one entry and are skipped.
      if (errno == EPERM || errno == ENOSYS) {
        error = errno;
        break;
      }
      continue;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // Descriptors that are not connected sockets fail here, among them the pipe and the listening
    // socket. On the server's end the peer port is the client's own port, which identifies the
    // connection.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == clientPort) {
      // Ownership passes to the caller, who has to close this duplicate.
      found = fd;
      break;
    }
    ::close(fd);
  }
  ::close(pidfd);
  // The close calls above may overwrite errno, so it is set last. It is meaningful only when the
  // result is -1.
  errno = error;
  return found;
}

// The server's TCP_NODELAY on the connection curl holds open: each request of a kept-alive
// sequence sends headers and body in separate writes, and with Nagle's algorithm the body would
// wait for the client's delayed acknowledgement. 1 or 0; -1 when this machine does not let the test
// look at the server's sockets.
int ServerNoDelay(pid_t server, CURL* curl) {
  curl_socket_t client = CURL_SOCKET_BAD;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // The transfer must be finished and its connection still held by the handle, since the client's
  // local port is read from that socket.
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &client) != CURLE_OK || client == CURL_SOCKET_BAD ||
      ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    ADD_FAILURE() << "curl holds no open connection";
    return 0;
  }
  int serverSide = ServerSocketFor(server, ntohs(local.sin_port));
  if (serverSide < 0) {
    // Being refused a look says nothing about the server, so it is kept apart from the real
    // failure below, where no matching socket was found.
    if (errno == EPERM || errno == ENOSYS) return -1;
    ADD_FAILURE() << "no server socket for the connection: " << std::strerror(errno);
    return 0;
  }
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  // The duplicate refers to the same socket as the server's descriptor, so this reads the option
  // the server set.
  EXPECT_EQ(::getsockopt(serverSide, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  ::close(serverSide);
  return noDelay != 0 ? 1 : 0;
}

TEST_F(OrvaneServeTest, KeptAliveRequestsAllCompleteAndAreSentWithoutNaglesDelay) {
  // Nothing reads the child's output during the requests, so with --quiet no log lines pile up in
  // the pipe.
  auto serve = Start({"--quiet"});
  const std::string url = "http://127.0.0.1:" + std::to_string(serve->port) + "/version/Android/version.txt";
  // The smart pointer frees the handle even when an assertion in the loop leaves the test early.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  ASSERT_NE(curl, nullptr);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
  for (int i = 0; i < 20; ++i) {
    body.clear();
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK) << "request " << i;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200) << "request " << i;
    EXPECT_EQ(body, kVersionList) << "request " << i;
    // The connection exists only after the first request, and the requests that follow can reuse
    // it, so one look is enough.
    if (i == 0) {
      int noDelay = ServerNoDelay(serve->pid(), curl.get());
      if (noDelay < 0) {
        // Where the system forbids the look, the test still covers the 20 replies and prints that
        // the option went unchecked.
        std::printf("cannot look at the server's sockets here; TCP_NODELAY not checked\n");
      } else {
        EXPECT_EQ(noDelay, 1) << "the server sends with Nagle's algorithm on";
      }
    }
  }
}

// A connection to 127.0.0.1:port, or -1.
int Connect(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return sock;
  if (sock >= 0) ::close(sock);
  return -1;
}

// Clients that send their request a byte at a time, slower than any head may take: the server
// must serve everyone else meanwhile, and drop them once their head is past its deadline.
TEST_F(OrvaneServeTest, SlowClientsHoldNoOneBackAndAreDroppedAfterTheHeaderDeadline) {
  auto serve = Start({"--header-timeout", "1.5"});
  const std::string request = RawRequest("/version/Android/version.txt");
  constexpr int kSlow = 14;
  struct Slow {
    int fd = -1;
    size_t sent = 0;
    std::string received;
    bool closed = false;
  };
  std::vector<Slow> slow(kSlow);
  auto trickle = [&request](Slow& s) {
    if (s.closed || s.sent >= request.size()) return;
    if (::send(s.fd, request.data() + s.sent, 1, MSG_NOSIGNAL) == 1) ++s.sent;
  };
  for (Slow& s : slow) {
    s.fd = Connect(serve->port);
    ASSERT_GE(s.fd, 0) << std::strerror(errno);
    trickle(s);
  }
  // Reads what a slow connection was sent; true once the server has closed it.
  auto drain = [](Slow& s) {
    char chunk[1024];
    for (;;) {
      ssize_t n = ::recv(s.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        s.received.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) s.closed = true;
      return s.closed;
    }
  };

  // Served at once, while every slow client is still part-way through its head.
  auto reply = RawHttp(serve->port, request, 5);
  ASSERT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.body, kVersionList);
  EXPECT_EQ(serve->ReadLine(), "GET /version/Android/version.txt 200 " + std::to_string(std::strlen(kVersionList)));
  for (Slow& s : slow) EXPECT_FALSE(drain(s)) << "a slow client was dropped before its deadline";

  // A byte every 250 ms would finish the head in some 15 s; the server ends each well before.
  int open = kSlow;
  for (int round = 0; round < 40 && open > 0; ++round) {
    pollfd wait{-1, 0, 0};
    ::poll(&wait, 0, 250);  // the pace of the slow clients
    open = 0;
    for (Slow& s : slow) {
      if (drain(s)) continue;
      trickle(s);
      ++open;
    }
  }
  EXPECT_EQ(open, 0) << "slow clients still connected after 10 s";
  for (Slow& s : slow) {
    EXPECT_LT(s.sent, request.size());
    EXPECT_TRUE(s.received.empty() || s.received.rfind("HTTP/1.1 408 ", 0) == 0) << s.received;
    ::close(s.fd);
  }
  for (int i = 0; i < kSlow; ++i) EXPECT_EQ(serve->ReadLine(), "- - 408 0");
}

// Reads from sock until `want` whole responses of `bodySize` bytes each have come (headers of
// any length), or the watchdog fires; returns what came.
std::string ReadResponses(int sock, int want, size_t bodySize) {
  std::string got;
  int whole = 0;
  while (whole < want) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, kWatchdogMs) <= 0) break;
    char chunk[4096];
    ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
    whole = 0;
    for (size_t at = 0; (at = got.find("\r\n\r\n", at)) != std::string::npos && at + 4 + bodySize <= got.size();
         at += 4 + bodySize)
      ++whole;
  }
  return got;
}

// Kept-alive connections, many at once, each with two requests sent together: every one is
// answered while all stay open (no connection waits for another to close).
TEST_F(OrvaneServeTest, AnswersAHundredKeptAliveConnectionsAtOnceAndPipelinedRequests) {
  auto serve = Start({"--quiet"});
  const std::string one = "GET /version/Android/version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> socks;
  for (int i = 0; i < 100; ++i) {
    int sock = Connect(serve->port);
    ASSERT_GE(sock, 0) << std::strerror(errno);
    socks.push_back(sock);
    const std::string two = one + one;
    ASSERT_EQ(::send(sock, two.data(), two.size(), MSG_NOSIGNAL), static_cast<ssize_t>(two.size()));
  }
  for (int sock : socks) {
    const std::string got = ReadResponses(sock, 2, std::strlen(kVersionList));
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    size_t second = got.find("HTTP/1.1 200 OK\r\n", 1);
    ASSERT_NE(second, std::string::npos) << got;
    EXPECT_EQ(got.substr(second - std::strlen(kVersionList), std::strlen(kVersionList)), kVersionList);
    EXPECT_EQ(got.find("Connection: close"), std::string::npos) << got;
  }
  // None was closed to make room for another.
  int closed = 0;
  for (int sock : socks) {
    char byte;
    closed += ::recv(sock, &byte, 1, MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    ::close(sock);
  }
  EXPECT_EQ(closed, 0) << "connections closed by the server before the rest were answered";
}

TEST_F(OrvaneServeTest, QuietLogsNothingAfterTheStartLine) {
  auto serve = Start({"--quiet"});
  EXPECT_EQ(RawHttp(serve->port, RawRequest("/version/Android/version.txt")).status, 200);
  EXPECT_EQ(RawHttp(serve->port, RawRequest("/missing.txt")).status, 404);
  // Stop reads up to the end of the output, so a log line written just before exit would still be
  // caught by the check below.
  int status = serve->Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(serve->ReadToEnd(), "");
}

TEST_F(OrvaneServeTest, ExitsCleanlyOnStopSignals) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    auto serve = Start();
    EXPECT_EQ(RawHttp(serve->port, RawRequest("/version/Android/version.txt")).status, 200);
    int status = serve->Stop(sig);
    // A normal exit shows that the server handled the signal; without a handler the signal would
    // end the process and WIFEXITED would be false.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << serve->ReadToEnd();
    // With the server gone, nothing accepts the connection, so the request must end in an error
    // instead of a reply.
    EXPECT_NE(RawHttp(serve->port, RawRequest("/version/Android/version.txt")).error, "");
  }
}

TEST_F(OrvaneServeTest, RefusesAPortThatIsInUse) {
  auto first = Start();
  // Built directly, because Start would count the expected failure to start as a test failure.
  ServeProcess second({tree().string(), "--port", std::to_string(first->port)});
  // No signal is sent: the second server has to give up by itself. If it kept running, the
  // watchdog would kill it and the exit check would fail.
  int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(second.ReadToEnd().find("cannot listen"), std::string::npos);
  // The failed attempt must not disturb the server that already holds the port.
  EXPECT_EQ(RawHttp(first->port, RawRequest("/version/Android/version.txt")).status, 200);
}

TEST_F(OrvaneServeTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // a part of what it prints
  } cases[] = {
      {{"--help"}, 0, "--port"},
      {{"--help"}, 0, "Exit codes:\n  0    stopped by SIGINT or SIGTERM"},
      {{(base / "no-such-dir").string()}, 105, "Directory does not exist"},
      {{tree().string(), "--port", "70000"}, 105, "--port"},
      {{}, 106, "DIR is required"},
      {{tree().string(), "extra"}, 109, "extra"},
      {{tree().string(), "--port"}, 114, "--port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    ServeProcess run(c.args);
    // None of these command lines should start serving, so the process is expected to end
    // unprompted.
    int status = run.Wait();
    std::string output = run.ReadToEnd();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    // An error is one line that names the tool.
    if (c.exitCode != 0) {
      EXPECT_EQ(output.rfind("orvane-serve: ", 0), 0u) << output;
      // If the first newline is also the last character, the output is exactly one line.
      EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    }
  }
}

}  // namespace
