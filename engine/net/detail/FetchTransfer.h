#pragma once
// FetchTransfer: one transfer of the browser build's Transport (TransportFetch.cpp), carried by
// the page's fetch(). WebRequest (WebRequestFetch.cpp) fills in the request and the two
// receivers and hands it to Transport::Start as its handle; the transport starts the fetch, and
// during Poll hands the response's head and body pieces to the receivers, in the order they
// arrived, then tells the client how the transfer ended (TransferDone with a FetchEnd).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine::detail {

// How a fetch ended, as TransferDone's code.
enum class FetchEnd : int {
  Complete = 0,  // the whole body arrived
  Failed,        // no usable response (refused, unresolved, CORS, cut): `error` says which
  TimedOut,      // the request's time-out passed
  TooSlow,       // fewer than lowSpeedLimit bytes a second for lowSpeedTime seconds
  Stopped,       // a receiver returned false
};

struct FetchTransfer {
  // ---- the request (set before Transport::Start)
  std::string method = "GET";
  std::string url;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  long lowSpeedLimit = 0;  // bytes per second; 0 = no stall check
  long lowSpeedTime = 0;   // seconds
  // The final response's status, status text and headers ("Name: value" lines); false stops
  // the transfer.
  std::function<bool(long status, std::string_view statusText, std::string_view headers)> onHead;
  // A piece of the body; false stops the transfer.
  std::function<bool(std::string_view piece)> onPiece;

  // ---- set by the transport
  int id = 0;         // the page's number of the fetch; 0 before it started
  std::string error;  // why it ended, unless Complete
};

}  // namespace Engine::detail
