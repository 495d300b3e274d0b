// WebRequest's transfers in the browser build: a fetch() of the page (TransportFetch.cpp), with
// the desktop's rules: the time-out and the stall check, maxBytes (judged on the announced length
// before any of the body, then on what arrives), bodySink and downloadPath for 2xx bodies, error
// bodies in data(), the same results and error texts where the browser tells the same thing.
#ifdef __EMSCRIPTEN__

#include "engine/net/WebRequest.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/net/detail/FetchTransfer.h"
#include "engine/net/detail/HeaderText.h"
#include "engine/net/Url.h"

namespace Engine {

using detail::FetchEnd;
using detail::FetchTransfer;

struct WebRequest::Callbacks {
  static bool Head(WebRequest& request, long status, std::string_view statusText, std::string_view headers) {
    request.responseCode_ = status;
    request.statusLine_ = "HTTP " + std::to_string(status);
    if (!statusText.empty()) request.statusLine_ += " " + std::string(statusText);
    request.responseHeaders_.clear();
    int64_t length = -1;
    while (!headers.empty()) {
      size_t end = headers.find("\r\n");
      std::string_view line = headers.substr(0, end);
      headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) continue;
      std::string_view name = Trim(line.substr(0, colon));
      std::string_view value = Trim(line.substr(colon + 1));
      request.responseHeaders_.emplace_back(std::string(name), std::string(value));
      if (EqualsNoCase(name, "content-encoding")) request.bodyEncoded_ = !value.empty() && !EqualsNoCase(value, "identity");
      if (EqualsNoCase(name, "content-type")) request.contentType_ = std::string(value);
      if (EqualsNoCase(name, "content-length")) {
        int64_t parsed = 0;
        auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (ec == std::errc() && at == value.data() + value.size() && parsed >= 0) length = parsed;
      }
    }
    if (status < 200) return true;
    // The browser decodes a compressed body: its announced length is the encoded one.
    if (length >= 0 && !request.bodyEncoded_) request.expected_ = length;
    if (length <= 0) return true;
    uint64_t expected = static_cast<uint64_t>(length);
    if (request.maxBytes != 0 && expected > request.maxBytes) {
      if (!request.bodyEncoded_) {
        request.tooBig_ = true;
        return false;
      }
      expected = request.maxBytes;
    }
    if ((request.bodySink || !request.downloadPath.empty()) && status < 300) return true;
    try {
      request.data_.reserve(expected);
    } catch (const std::exception&) {
      // Not reserving only costs speed.
    }
    return true;
  }

  static bool Piece(WebRequest& request, std::string_view piece) {
    if (request.maxBytes != 0 && request.received_ + piece.size() > request.maxBytes) {
      request.tooBig_ = true;
      return false;
    }
    request.received_ += piece.size();
    if (request.responseCode_ >= 200 && request.responseCode_ < 300) {
      if (request.bodySink) {
        if (request.bodySink(piece)) return true;
        request.sinkRefused_ = true;
        return false;
      }
      if (!request.downloadPath.empty()) return request.Store(piece);
    }
    try {
      request.data_.append(piece);
    } catch (const std::bad_alloc&) {
      request.outOfMemory_ = true;
      return false;
    }
    return true;
  }
};

void WebRequest::StartTransfer() {
  Transport& transport = Transport::Instance();
  auto* transfer = new (std::nothrow) FetchTransfer;
  if (!transfer) {
    Hold(Result::ConnectionError, "WebRequest: cannot create a transfer");
    return;
  }
  easy_ = transfer;
  transfer->method = method_;
  transfer->url = EscapeForTransfer(url_);
  transfer->body = body_;
  transfer->headers = headers_;
  if (lowSpeedLimit > 0 && lowSpeedTime > 0) {
    transfer->lowSpeedLimit = lowSpeedLimit;
    transfer->lowSpeedTime = lowSpeedTime;
  }
  transfer->onHead = [this](long status, std::string_view statusText, std::string_view headers) {
    return Callbacks::Head(*this, status, statusText, headers);
  };
  transfer->onPiece = [this](std::string_view piece) { return Callbacks::Piece(*this, piece); };
  long timeoutMs = timeout > 0 ? static_cast<long>(timeout) * 1000 : 0;
  if (!transport.Start(transfer, *this, timeoutMs)) {
    ReleaseHandle();
    Hold(Result::ConnectionError, "WebRequest: cannot start a transfer");
  }
}

void WebRequest::TransferDone(int code) {
  const auto end = static_cast<FetchEnd>(code);
  const std::string why = static_cast<FetchTransfer*>(easy_)->error;
  ReleaseHandle();

  if (FinishShared(end == FetchEnd::Complete, statusLine_)) return;
  switch (end) {
    case FetchEnd::Complete:
      break;
    case FetchEnd::TimedOut:
    case FetchEnd::TooSlow:
      Finish(Result::ConnectionError, why);
      return;
    case FetchEnd::Stopped:
      Finish(Result::ConnectionError, "Request aborted");
      return;
    case FetchEnd::Failed:
      // fetch() tells only that it failed ("Failed to fetch"): refused, unresolved, a CORS
      // refusal and a cut body look alike to the page.
      Finish(Result::ConnectionError, why.empty() ? "Failed to fetch" : why);
      return;
  }
}

void WebRequest::ReleaseHandle() {
  delete static_cast<FetchTransfer*>(easy_);
  easy_ = nullptr;
}

}  // namespace Engine

#endif  // __EMSCRIPTEN__
