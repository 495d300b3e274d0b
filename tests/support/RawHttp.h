// RawHttp: sends one HTTP request, byte for byte as given, to 127.0.0.1 and reads the reply to
// the end of the connection. For requests no client library would send unchanged: ".." parts,
// blanks inside the target, odd encodings.
//
//   auto reply = TestSupport::RawHttp(port, "GET /../x HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
//   EXPECT_EQ(reply.status, 403);
//
// The request should ask for "Connection: close" (the reply ends when the server closes). Reading
// is bounded by a watchdog; a server that does not answer yields status 0 and the error in error.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace TestSupport {

struct HttpReply {
  int status = 0;                              // 0 when no reply was read
  std::map<std::string, std::string> headers;  // names in lower case; last one wins
  std::string body;                            // everything after the header block
  std::string error;                           // why status is 0
};

inline HttpReply RawHttp(int port, std::string_view request, int watchdogSeconds = 20) {
  HttpReply reply;
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    reply.error = std::string("socket: ") + std::strerror(errno);
    return reply;
  }
  timeval limit{watchdogSeconds, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    reply.error = std::string("connect: ") + std::strerror(errno);
    ::close(sock);
    return reply;
  }
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      reply.error = std::string("send: ") + std::strerror(errno);
      ::close(sock);
      return reply;
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char chunk[16 * 1024];
  for (;;) {
    ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET && !raw.empty()) break;  // closed right after answering
      reply.error = std::string("recv: ") + std::strerror(errno);
      ::close(sock);
      return reply;
    }
    raw.append(chunk, static_cast<size_t>(n));
  }
  ::close(sock);

  size_t headEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/", 0) != 0 || headEnd == std::string::npos) {
    reply.error = "no HTTP reply: " + raw.substr(0, 200);
    return reply;
  }
  reply.body = raw.substr(headEnd + 4);
  size_t lineEnd = raw.find("\r\n");
  size_t space = raw.find(' ');
  reply.status = std::atoi(raw.c_str() + space + 1);
  for (size_t pos = lineEnd + 2; pos < headEnd;) {
    size_t end = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t valueStart = line.find_first_not_of(' ', colon + 1);
    reply.headers[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
  }
  return reply;
}

// A GET (or another method) of target with Host and "Connection: close", plus extra header lines
// (each ending in "\r\n").
inline std::string RawRequest(std::string_view target, std::string_view method = "GET", std::string_view extraHeaders = {}) {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n");
  request.append(extraHeaders).append("\r\n");
  return request;
}

}  // namespace TestSupport
