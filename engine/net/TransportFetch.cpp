// The browser build's Transport: every network transfer is a fetch() of the page, driven from
// the frame loop like curl's multi handle on the desktop (Transport.cpp, not in this build).
//
// The page's side (web/orvane-library.js, orvane_fetch_*) starts each fetch with an
// AbortController, applies the time-out and the stall check (both end the fetch through its
// controller), and queues what arrives: the final response's head, each body piece as the stream gives it, the end. Nothing
// reaches C++ from the browser's event loop: Poll drains that queue, so heads, pieces and ends
// reach the requests in the order they arrived, during the frame's transfer phase, as on the
// desktop. A request that refuses a piece (or whose owner goes away) aborts its fetch at once.
//
// fetch() follows redirects itself (an https page never loads http: the browser refuses mixed
// content), decodes compressed bodies, and checks certificates; a response from another origin
// must carry the CORS headers (README, "The browser page"). The HTTP cache is not used
// ("no-store"), as curl uses none: every GET reaches the server, or fails.
#ifdef __EMSCRIPTEN__

#include "engine/net/Transport.h"

#include <emscripten.h>

#include <map>
#include <string>
#include <string_view>

#include "engine/loop/Application.h"
#include "engine/net/detail/FetchTransfer.h"

// The page's side (web/orvane-library.js).
extern "C" {
int orvane_fetch_start(const char* method, const char* url, const char* headers, const char* body, int bodyLength,
                       int timeoutMs, int lowSpeedLimit, int lowSpeedTime);
void orvane_fetch_abort(int id);
void orvane_fetch_drain();
}

namespace Engine {

// The transfers in flight by their fetch number, and what the page's events do to them.
struct FetchEvents {
  struct Live {
    detail::FetchTransfer* transfer;
    Transport::Client* client;
  };
  static std::map<int, Live>& InFlight() {
    static std::map<int, Live> live;
    return live;
  }
  static int finished;  // ends handed over during the running Poll

  static void End(int id, detail::FetchEnd code, std::string error) {
    auto found = InFlight().find(id);
    if (found == InFlight().end()) return;
    Live live = found->second;
    InFlight().erase(found);
    --Transport::Instance().running_;
    ++finished;
    live.transfer->error = std::move(error);
    live.client->TransferDone(static_cast<int>(code));
  }
  static void Stop(int id) {
    orvane_fetch_abort(id);
    End(id, detail::FetchEnd::Stopped, "");
  }
};
int FetchEvents::finished = 0;

Transport& Transport::Instance() {
  static Transport* transport = new Transport();  // never destroyed: see the header
  return *transport;
}

Transport::Transport() {
  Application::SetPhaseHandler(FramePhase::PollTransfers, [] { Transport::Instance().Poll(); });
  Application::SetLateCompletionHandler([] { return Transport::Instance().Poll(); });
}

void Transport::Defer(Client& client) { deferred_.push_back(&client); }

void Transport::Forget(Client& client) {
  for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
    if (*it == &client) {
      deferred_.erase(it);
      return;
    }
  }
}

int Transport::DeliverLocal() {
  int delivered = 0;
  for (size_t n = deferred_.size(); n > 0 && !deferred_.empty(); --n) {
    Client* client = deferred_.front();
    deferred_.pop_front();
    ++delivered;
    client->DeferredDone();
  }
  return delivered;
}

bool Transport::Start(void* easy, Client& client, long timeoutMs) {
  auto* transfer = static_cast<detail::FetchTransfer*>(easy);
  std::string headers;
  for (const auto& [name, value] : transfer->headers) headers += name + "\n" + value + "\n";
  transfer->id = orvane_fetch_start(transfer->method.c_str(), transfer->url.c_str(), headers.c_str(),
                                    transfer->body.data(), static_cast<int>(transfer->body.size()),
                                    static_cast<int>(timeoutMs), static_cast<int>(transfer->lowSpeedLimit),
                                    static_cast<int>(transfer->lowSpeedTime));
  if (transfer->id <= 0) return false;
  FetchEvents::InFlight()[transfer->id] = {transfer, &client};
  ++running_;
  return true;
}

void Transport::Remove(void* easy) {
  auto* transfer = static_cast<detail::FetchTransfer*>(easy);
  auto found = FetchEvents::InFlight().find(transfer->id);
  if (found == FetchEvents::InFlight().end()) return;
  FetchEvents::InFlight().erase(found);
  orvane_fetch_abort(transfer->id);
  --running_;
}

int Transport::Poll() {
  int finished = DeliverLocal();
  if (running_ == 0) return finished;
  FetchEvents::finished = 0;
  orvane_fetch_drain();
  return finished + FetchEvents::finished;
}

// The browser cannot be waited on: its events arrive between frames.
void Transport::Wait(int) {}

int Transport::ExpireWaiting() { return 0; }
int Transport::AdmitWaiting() { return 0; }
bool Transport::Admit(void*, long) { return false; }

}  // namespace Engine

extern "C" {

EMSCRIPTEN_KEEPALIVE void orvane_fetch_head(int id, int status, const char* statusText, const char* headers) {
  auto found = Engine::FetchEvents::InFlight().find(id);
  if (found == Engine::FetchEvents::InFlight().end()) return;
  const auto& onHead = found->second.transfer->onHead;
  if (onHead && !onHead(status, statusText, headers)) Engine::FetchEvents::Stop(id);
}

EMSCRIPTEN_KEEPALIVE void orvane_fetch_piece(int id, const char* bytes, int length) {
  auto found = Engine::FetchEvents::InFlight().find(id);
  if (found == Engine::FetchEvents::InFlight().end()) return;
  const auto& onPiece = found->second.transfer->onPiece;
  if (onPiece && !onPiece(std::string_view(bytes, static_cast<size_t>(length)))) Engine::FetchEvents::Stop(id);
}

EMSCRIPTEN_KEEPALIVE void orvane_fetch_end(int id, int code, const char* error) {
  Engine::FetchEvents::End(id, static_cast<Engine::detail::FetchEnd>(code), error);
}

}  // extern "C"

#endif  // __EMSCRIPTEN__
