#include "engine/net/Transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/loop/Application.h"
#include "engine/platform/Log.h"

namespace Engine {

Transport& Transport::Instance() {
  static Transport* transport = new Transport();  // never destroyed: see the header
  return *transport;
}

Transport::Transport() {
  CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    Log::Error(std::string("Transport: curl_global_init failed: ") + curl_easy_strerror(init));
  }
  CURLM* multi = curl_multi_init();
  if (!multi) {
    Log::Error("Transport: curl_multi_init failed");
  } else {
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, MaxHostConnections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, MaxCachedConnections);
  }
  multi_ = multi;
  Application::SetPhaseHandler(FramePhase::PollTransfers, [] { Transport::Instance().Poll(); });
  // Between the frame's resume rounds the network is polled as well: a response that arrived
  // while routines ran goes on in the same frame (while the frame's budget lasts).
  Application::SetLateCompletionHandler([] { return Transport::Instance().Poll(); });
}

void Transport::Defer(Client& client) { deferred_.push_back(&client); }

void Transport::Forget(Client& client) {
  auto held = std::find(deferred_.begin(), deferred_.end(), &client);
  if (held != deferred_.end()) deferred_.erase(held);
}

int Transport::DeliverLocal() {
  // Clients told here may send again (and defer again): those wait for the next call.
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
  if (!multi_) return false;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&client));
  if (running_ < MaxRunning && waiting_.empty()) {
    if (!Admit(easy, timeoutMs)) return false;
    // Sent now (connecting, or writing the request on an open connection) rather than at the next
    // Poll, so a request made during a frame is on its way while the frame goes on. Inside a curl
    // callback curl refuses this (CURLM_RECURSIVE_API_CALL) and the next Poll sends it.
    if (running_ <= SendAtOnceUpTo) {
      int running = 0;
      curl_multi_perform(static_cast<CURLM*>(multi_), &running);
    }
    return true;
  }
  waiting_.push_back({easy, &client, timeoutMs, Clock::now()});
  return true;
}

bool Transport::Admit(void* easy, long timeoutMs) {
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  CURLMcode code = curl_multi_add_handle(static_cast<CURLM*>(multi_), easy);
  if (code != CURLM_OK) {
    Log::Error(std::string("Transport: cannot add a transfer: ") + curl_multi_strerror(code));
    return false;
  }
  ++running_;
  return true;
}

void Transport::Remove(void* easy) {
  auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                              [easy](const Waiting& w) { return w.easy == easy; });
  if (waiting != waiting_.end()) {
    waiting_.erase(waiting);
    return;
  }
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
  --running_;
}

int Transport::Poll() {
  int finished = DeliverLocal();
  if (!multi_ || Active() == 0) return finished;
  auto* multi = static_cast<CURLM*>(multi_);
  finished += ExpireWaiting();
  finished += AdmitWaiting();
  int running = 0;
  CURLMcode code = curl_multi_perform(multi, &running);
  if (code != CURLM_OK) {
    Log::Error(std::string("Transport: curl_multi_perform: ") + curl_multi_strerror(code));
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the handle's removal: take what is needed first.
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    void* client = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &client);
    curl_multi_remove_handle(multi, easy);
    --running_;
    ++finished;
    static_cast<Client*>(client)->TransferDone(result);
  }
  // Those admitted now start moving in the next Poll.
  finished += AdmitWaiting();
  return finished;
}

// Waiting transfers whose time-out has passed end here, as curl would have ended them.
int Transport::ExpireWaiting() {
  if (waiting_.empty()) return 0;
  Clock::time_point now = Clock::now();
  std::vector<Client*> expired;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->timeoutMs > 0 && now - it->started >= std::chrono::milliseconds(it->timeoutMs)) {
      expired.push_back(it->client);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (Client* client : expired) client->TransferDone(CURLE_OPERATION_TIMEDOUT);
  return static_cast<int>(expired.size());
}

// Moves waiting transfers into curl while there is room, in the order they were started.
// Returns how many could not be added (and were completed with an error).
int Transport::AdmitWaiting() {
  int failed = 0;
  while (running_ < MaxRunning && !waiting_.empty()) {
    Waiting next = waiting_.front();
    waiting_.pop_front();
    long timeoutMs = 0;
    if (next.timeoutMs > 0) {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - next.started);
      timeoutMs = std::max<long>(1, next.timeoutMs - static_cast<long>(waited.count()));
    }
    if (!Admit(next.easy, timeoutMs)) {
      ++failed;
      next.client->TransferDone(CURLE_FAILED_INIT);
    }
  }
  return failed;
}

void Transport::Wait(int maxMs) {
  if (!multi_ || !deferred_.empty()) return;  // held completions are due at once
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, maxMs, nullptr);
}

}  // namespace Engine
