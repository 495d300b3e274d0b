// orvane-serve: serves a server tree made by orvane-publish (version/<platform>/version.txt, the
// version folders with their manifests and files) over HTTP for local development.
//
//   orvane-serve DIR [--port N] [--host 127.0.0.1] [--quiet] [--header-timeout S]
//
// On start it prints one line, "orvane-serve: serving DIR on http://HOST:PORT", so that a script
// can read the port (--port 0, the default, picks a free one). Each request is then logged as
// "METHOD TARGET STATUS BYTES" (the target as received, query included, blanks shown as "%20";
// BYTES the body bytes) unless --quiet is given. SIGINT and SIGTERM stop it cleanly.
//
// Only GET and HEAD of regular files inside DIR are answered. Query strings are ignored for the
// lookup (the launcher adds "?time=T" and "?time = T" against caches). Requests with a ".." part,
// or whose file resolves outside DIR through a symbolic link, are refused with 403; everything
// else that is not a regular file inside DIR is 404. A single byte range is honoured (206, or 416
// past the end). Server.h tells how connections are served and when they are dropped.
//
// Error lines start with "orvane-serve: "; kExitCodes lists the exit codes.

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "tools/serve/Server.h"

namespace {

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
  double headerTimeout = 10;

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
  app.add_option("--header-timeout", headerTimeout,
                 "Seconds a request's head may take to arrive whole; a kept-alive connection that sends nothing "
                 "is closed after as long")
      ->check(CLI::Range(0.05, 3600.0))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(dir, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-serve: cannot open %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    std::fprintf(stderr, "orvane-serve: cannot open %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  // Stop signals are taken by one thread with sigwait; every other thread, the event loops
  // included, inherits the blocked mask. A reader that goes away must not kill the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  OrvaneServe::ServerOptions options;
  options.headerTimeoutMs = static_cast<int>(headerTimeout * 1000);
  options.log = quiet ? nullptr : stdout;
  OrvaneServe::Server server({root, rootFd}, options);
  const int bound = server.Listen(host, port);
  if (bound <= 0) {
    std::fprintf(stderr, "orvane-serve: cannot listen on %s port %d: %s\n", host.c_str(), port, std::strerror(errno));
    return 1;
  }
  std::printf("orvane-serve: serving %s on http://%s:%d\n", dir.c_str(), UrlHost(host).c_str(), bound);
  std::fflush(stdout);

  std::atomic<bool> stopping = false;
  std::atomic<bool> done = false;
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping = !done;
    server.Stop();
  });

  const bool served = server.Run();
  done = true;
  if (!stopping) pthread_kill(signalThread.native_handle(), SIGTERM);  // wake the waiter
  signalThread.join();
  if (!stopping && !served) {
    std::fprintf(stderr, "orvane-serve: stopped listening unexpectedly\n");
    return 1;
  }
  return 0;
}
