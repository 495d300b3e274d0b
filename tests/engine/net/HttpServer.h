#pragma once
// A cpp-httplib server on 127.0.0.1, on a free port, serving from a thread of its own.
//
//   Engine::Testing::HttpServer server;
//   server.http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("hello", "text/plain");
//   });
//   server.Start();
//   auto request = WebRequest::Get(server.Url("/hello"));
//   ...
//   server.Stop();  // also done by the destructor
//
// Register handlers before Start(). Handlers run on the server's worker threads: a handler that
// blocks (to hold a request open) must be released before Stop(), or Stop() waits for it.
// The server answers one request per connection, so Stop() never waits on an idle client
// connection kept open for reuse.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace Engine::Testing {

class HttpServer {
 public:
  // `threads`: workers serving connections at once (each open connection holds one).
  explicit HttpServer(size_t threads = 16) : HttpServer(std::make_unique<httplib::Server>(), threads) {}
  // Serves over TLS with the given certificate and key (the server takes neither's ownership).
  HttpServer(X509* cert, EVP_PKEY* key, size_t threads = 16)
      : HttpServer(std::make_unique<httplib::SSLServer>(cert, key), threads) {
    tls_ = true;
  }
  ~HttpServer() { Stop(); }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& http() { return *server_; }

  // Binds a free port on 127.0.0.1 and starts serving; returns the port. The socket listens when
  // this returns, so requests may be sent at once. Throws std::runtime_error if binding fails.
  int Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpServer: cannot bind 127.0.0.1");
    WidenBacklog();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is running: wait for the thread to get there.
    while (!server_->is_running()) std::this_thread::yield();
    return port_;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path ("https://" for a TLS server).
  std::string Url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
  }

 private:
  // cpp-httplib listens with a backlog of a few connections: a burst of connects beyond it loses
  // SYNs, which the client resends only after a second or more. Listening again on the same
  // socket widens its queue (the library does not expose the socket, so it is found by port).
  void WidenBacklog() {
    for (int fd = 0; fd < 1024; ++fd) {
      int listening = 0;
      socklen_t size = sizeof listening;
      if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
      sockaddr_in address{};
      socklen_t length = sizeof address;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
      if (address.sin_family == AF_INET && ntohs(address.sin_port) == port_) ::listen(fd, SOMAXCONN);
    }
  }

  HttpServer(std::unique_ptr<httplib::Server> server, size_t threads) : server_(std::move(server)) {
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_max_count(1);
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace Engine::Testing
