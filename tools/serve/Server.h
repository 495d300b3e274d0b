#pragma once
// The HTTP server of orvane-serve: GET and HEAD of the files of one folder, over kept-alive
// connections, on a few threads of event loops (epoll) that share one listening socket.
//
// No connection holds a thread: each loop waits on all of its connections at once and serves
// whichever is ready, so a hundred kept-alive clients cost a hundred sockets, not a hundred
// threads, and a client that sends its request a byte at a time costs nothing while it waits.
// Such a client is dropped once its request head has taken longer than the header time-out
// (answered 408 when part of a request had come); a kept-alive connection that sends nothing is
// closed after the same time. Bodies go out with sendfile, a small one in the same segment as its
// headers, so that a client reads a whole small response at its first read.
//
// Served as the files' owner sees them: paths are resolved by FileLookup (nothing outside the
// folder, no ".." part), a single byte range is honoured, the query is ignored for the lookup,
// and blanks inside a request target are taken as "%20".

#include <atomic>
#include <cstdio>
#include <string>

#include "tools/serve/FileLookup.h"

namespace OrvaneServe {

struct ServerOptions {
  int headerTimeoutMs = 10'000;  // the whole request head must arrive within this, counted from
                                 // when the connection begins waiting for it; idle kept-alive
                                 // connections are closed after it too
  int sendTimeoutMs = 30'000;    // a response that makes no progress for this long is dropped
  int keepAliveRequests = 1000;  // requests on one connection; the last is answered "close"
  int threads = 0;               // event loops; 0: one per processor this process may use, at most 8
  FILE* log = nullptr;           // one line per answer, "METHOD TARGET STATUS BYTES"; none if null
};

class Server {
 public:
  Server(Root root, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on host:port (port 0 picks a free one). The bound port, or -1 with errno.
  int Listen(const std::string& host, int port);
  // Serves until Stop is called; false when an event loop failed.
  bool Run();
  // Makes Run return, from any thread; connections still open are closed.
  void Stop();

 private:
  class Loop;

  Root root_;
  ServerOptions options_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // an eventfd, readable once Stop was called
};

}  // namespace OrvaneServe
