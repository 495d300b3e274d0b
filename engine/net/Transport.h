#pragma once
// The one libcurl multi handle that carries every network transfer of the process.
//
// Transfers are added by WebRequest::Send, which sends the request at once (as far as the socket
// allows without waiting), and then move inside Poll(), which the frame loop calls in its "poll
// transfers" phase and again between its resume rounds while the frame's budget lasts (installed
// when the transport is first used). Poll never blocks: curl advances every transfer as far as its sockets allow, then the finished
// ones are completed in the order curl reports them, so results reach the main thread in the
// order the transfers finish. Tools and tests without a frame loop block in Wait() between polls.
//
// Any number of transfers may be in flight. At most MaxRunning are inside curl at once; later
// ones wait here in order and enter as others finish. (curl gives every transfer it holds a
// receive buffer of its own, queued or not, so a burst of thousands would otherwise map
// hundreds of MiB and spend its time mapping them.) A waiting transfer's time-out runs from
// Start(), as if curl held it. Inside curl, at most MaxHostConnections per host are open at
// once; the rest queue there for a connection.
//
// Transfers that need no network (local reads) finish inside Send but are completed here too, at
// the next Poll or at the frame's late-completion rounds (DeliverLocal), in the order they were
// sent: a result never reaches a routine or a callback inside the call that sent it, and a routine
// reading local files one after another still gets many of them done within one frame.
//
// Main thread only. The transport lives until the process exits (never destroyed, so a request
// released during exit still finds it).

#include <chrono>
#include <cstddef>
#include <deque>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API Transport {
 public:
  // What the transport tells when a transfer it carries has finished.
  class Client {
   public:
    // `curlCode` is the transfer's CURLcode. The easy handle has already left the multi handle;
    // the client may release it here.
    virtual void TransferDone(int curlCode) = 0;
    // A transfer handed over with Defer() is complete now.
    virtual void DeferredDone() = 0;

   protected:
    ~Client() = default;
  };

  static constexpr size_t MaxRunning = 128;          // transfers inside curl at once; more wait
  static constexpr long MaxHostConnections = 64;     // open connections per host; more queue
  static constexpr long MaxCachedConnections = 128;  // idle connections kept for reuse
  // Start sends a request at once while at most this many transfers are inside curl: each send
  // runs curl over every transfer it holds, so in a burst of hundreds the rest go at the next
  // Poll, all in one run, rather than costing a run each (a run grows with the transfers).
  static constexpr size_t SendAtOnceUpTo = 16;

  // The process's transport; the first call initialises libcurl and installs Poll as the frame
  // loop's transfer phase.
  static Transport& Instance();

  // Carries a configured easy handle (a CURL*); `client` is told when it finishes, during a later
  // Poll(). `timeoutMs` limits the whole transfer from now on (0 = no limit); the transport sets
  // it on the handle. False if curl refuses the handle (nothing is carried then).
  bool Start(void* easy, Client& client, long timeoutMs);
  // Takes an unfinished transfer out (abort, or its owner going away); its client is not told.
  // Only for a handle that was started and has not been reported finished.
  void Remove(void* easy);

  // Holds the completion of a transfer that finished without the network until the next Poll or
  // DeliverLocal; `client` is told then. A client holds at most one such completion.
  void Defer(Client& client);
  // Drops a held completion (its owner going away or aborting); its client is not told.
  void Forget(Client& client);
  // Completes the held completions, in the order they were deferred (also those deferred while
  // this runs wait for the next call). Returns how many. The frame loop calls it between resume
  // rounds.
  int DeliverLocal();

  // Completes the held local completions, then advances every transfer without blocking and
  // completes the finished ones, in the order they finished. Returns how many finished.
  int Poll();
  // Blocks until some transfer has socket activity or `maxMs` milliseconds pass (also when no
  // transfer is in flight); returns at once while local completions are held. For tools and
  // tests; frames never call it.
  void Wait(int maxMs);

  // Network transfers started and not yet finished or removed (running in curl or waiting).
  size_t Active() const { return running_ + waiting_.size(); }
  // Local completions held for the next Poll or DeliverLocal.
  size_t Deferred() const { return deferred_.size(); }

  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    void* easy;
    Client* client;
    long timeoutMs;
    Clock::time_point started;
  };

  Transport();
  bool Admit(void* easy, long timeoutMs);  // into curl; the client is its CURLOPT_PRIVATE
  int ExpireWaiting();
  int AdmitWaiting();

  void* multi_ = nullptr;  // CURLM*
  size_t running_ = 0;     // inside curl
  std::deque<Waiting> waiting_;
  std::deque<Client*> deferred_;
};

}  // namespace Engine
