// FaultServer: an update server that misbehaves on purpose. It serves a folder over HTTP on
// 127.0.0.1 (cpp-httplib, in-process) like nginx would, except for the requests whose path ends
// with a given suffix, which get a fault instead:
//
//   TestSupport::FaultServer server(root);
//   server.Inject("/1.0.1/hotupdatedll", TestSupport::Fault::ResetMidBody);
//   std::string base = server.baseUrl();          // http://127.0.0.1:PORT
//   ...
//   server.Clear();                               // a repaired server: every file served whole
//
// The faults are the ways real servers, proxies and networks fail a client: a body dripped
// slower than any client should wait for, a connection cut in the middle of the body, a
// Content-Length longer than the body sent, redirects that never end, a body that never ends,
// every request answered 503, and a request accepted and never answered. Stop() (and the
// destructor) releases every held request first, so stopping never waits on a fault.
#pragma once

#include "engine/net/HttpServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TestSupport {

enum class Fault {
  Drip,           // 16 bytes every 100 ms (160 B/s), for as long as the client waits
  ResetMidBody,   // half of the body, then the connection is closed
  WrongLength,    // a Content-Length 4 KiB over the body, which is sent whole, then the connection closes
  RedirectLoop,   // 302 to the same address, with a query that changes on every hop
  EndlessBody,    // a chunked body of zeros that never ends
  Storm5xx,       // 503 Service Unavailable
  NeverAnswer,    // the request is read and never answered
};

inline const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Drip: return "Drip";
    case Fault::ResetMidBody: return "ResetMidBody";
    case Fault::WrongLength: return "WrongLength";
    case Fault::RedirectLoop: return "RedirectLoop";
    case Fault::EndlessBody: return "EndlessBody";
    case Fault::Storm5xx: return "Storm5xx";
    case Fault::NeverAnswer: return "NeverAnswer";
  }
  return "?";
}

class FaultServer {
 public:
  explicit FaultServer(std::filesystem::path root) : root_(std::filesystem::absolute(std::move(root))), server_(64) {
    server_.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      Serve(request, response);
    });
    server_.Start();
  }
  ~FaultServer() { Stop(); }

  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // Requests whose path (query left out) ends with suffix get the fault; "" matches every request.
  void Inject(std::string suffix, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.emplace_back(std::move(suffix), fault);
  }
  // Every request served whole again; requests held by a fault are released.
  void Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    ++generation_;
    released_.notify_all();
  }
  void Stop() {
    stopping_ = true;
    Clear();
    server_.Stop();
  }

  std::string baseUrl() const { return server_.Url(""); }
  int port() const { return server_.port(); }

  // How many requests a fault was applied to, and how many body bytes the server sent in all.
  int faulted() const { return faulted_; }
  uint64_t bytesSent() const { return bytesSent_; }
  // The paths asked for so far (query left out), oldest first.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool FindFault(const std::string& path, Fault& fault) {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    for (const auto& [suffix, f] : faults_) {
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        fault = f;
        return true;
      }
    }
    return false;
  }

  // Waits until Clear() or Stop(), or `slice` has passed; true while the fault should go on.
  bool Hold(uint64_t generation, std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, slice, [&] { return generation_ != generation; });
    return generation_ == generation && !stopping_;
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    const std::string path = request.path;
    Fault fault{};
    const bool faulty = FindFault(path, fault);
    std::string body;
    const bool found = Read(path, body);
    if (!faulty) {
      if (!found) {
        response.status = 404;
        return;
      }
      bytesSent_ += body.size();
      response.set_content(std::move(body), "application/octet-stream");
      return;
    }
    ++faulted_;
    uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      generation = generation_;
    }
    auto shared = std::make_shared<std::string>(std::move(body));
    switch (fault) {
      case Fault::Drip:
        response.set_content_provider(shared->size(), "application/octet-stream",
                                      [this, shared, generation](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (!Hold(generation, std::chrono::milliseconds(100))) return false;
                                        const size_t n = std::min<size_t>(16, shared->size() - offset);
                                        bytesSent_ += n;
                                        return sink.write(shared->data() + offset, n);
                                      });
        return;
      case Fault::ResetMidBody:
        response.set_content_provider(shared->size(), "application/octet-stream",
                                      [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
                                        const size_t half = shared->size() / 2;
                                        if (offset >= half) return false;
                                        bytesSent_ += half - offset;
                                        return sink.write(shared->data() + offset, half - offset);
                                      });
        return;
      case Fault::WrongLength:
        response.set_content_provider(shared->size() + 4096, "application/octet-stream",
                                      [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (offset >= shared->size()) return false;
                                        bytesSent_ += shared->size() - offset;
                                        return sink.write(shared->data() + offset, shared->size() - offset);
                                      });
        return;
      case Fault::RedirectLoop:
        response.set_redirect(path + "?hop=" + std::to_string(++hops_), 302);
        return;
      case Fault::EndlessBody:
        response.set_chunked_content_provider("application/octet-stream",
                                              [this, generation](size_t, httplib::DataSink& sink) {
                                                static const std::string zeros(64 * 1024, '\0');
                                                if (!Hold(generation, std::chrono::milliseconds(0))) return false;
                                                bytesSent_ += zeros.size();
                                                return sink.write(zeros.data(), zeros.size());
                                              });
        return;
      case Fault::Storm5xx:
        response.status = 503;
        response.set_content("Service Unavailable\n", "text/plain");
        return;
      case Fault::NeverAnswer:
        while (Hold(generation, std::chrono::milliseconds(200))) {
        }
        response.status = 503;
        return;
    }
  }

  bool Read(const std::string& path, std::string& body) const {
    if (path.find("..") != std::string::npos) return false;
    std::ifstream in(root_ / std::filesystem::path(path).relative_path(), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    body = text.str();
    return true;
  }

  std::filesystem::path root_;
  Engine::Testing::HttpServer server_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::pair<std::string, Fault>> faults_;
  std::vector<std::string> requests_;
  uint64_t generation_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> faulted_{0};
  std::atomic<int> hops_{0};
  std::atomic<uint64_t> bytesSent_{0};
};

}  // namespace TestSupport
