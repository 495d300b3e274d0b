// WebRequest's transfers on libcurl (the browser build has WebRequestFetch.cpp instead).

#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/net/detail/HeaderText.h"
#include "engine/net/Url.h"

namespace Engine {

struct WebRequest::Callbacks {
  static size_t Body(char* bytes, size_t size, size_t count, void* user) {
    auto& request = *static_cast<WebRequest*>(user);
    size_t length = size * count;
    if (request.maxBytes != 0 && request.received_ + length > request.maxBytes) {
      request.tooBig_ = true;
      return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    request.received_ += length;
    if (request.responseCode_ >= 200 && request.responseCode_ < 300) {
      if (request.bodySink) {
        if (request.bodySink(std::string_view(bytes, length))) return length;
        request.sinkRefused_ = true;
        return 0;
      }
      if (!request.downloadPath.empty()) return request.Store(std::string_view(bytes, length)) ? length : 0;
    }
    try {
      request.data_.append(bytes, length);
    } catch (const std::bad_alloc&) {
      request.outOfMemory_ = true;
      return 0;
    }
    return length;
  }

  static size_t Header(char* bytes, size_t size, size_t count, void* user) {
    auto& request = *static_cast<WebRequest*>(user);
    size_t length = size * count;
    std::string_view line(bytes, length);
    if (StartsWithNoCase(line, "HTTP/")) {
      // A new response (after a redirect or an interim 1xx): only the last one's body counts.
      request.statusLine_ = Trim(line);
      request.bodyEncoded_ = false;
      request.data_.clear();
      request.received_ = 0;
      request.expected_ = -1;
      request.responseHeaders_.clear();
      if (request.download_.isOpen() && !request.download_.Restart()) {
        request.storeError_ = request.StoreErrorText(std::strerror(errno));
        return 0;
      }
      return length;
    }
    if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      try {
        request.responseHeaders_.emplace_back(std::string(Trim(line.substr(0, colon))),
                                              std::string(Trim(line.substr(colon + 1))));
      } catch (const std::bad_alloc&) {
        return 0;
      }
    }
    if (StartsWithNoCase(line, "content-encoding:")) {
      std::string_view value = Trim(line.substr(17));
      request.bodyEncoded_ = !value.empty() && !EqualsNoCase(value, "identity");
      return length;
    }
    if (Trim(line).empty()) return EndOfHeaders(request) ? length : 0;
    return length;
  }

  // Makes room for the body when its length is known, and stops a body that is known to be too
  // big before any of it arrives.
  static bool EndOfHeaders(WebRequest& request) {
    long status = 0;
    curl_easy_getinfo(request.easy_, CURLINFO_RESPONSE_CODE, &status);
    request.responseCode_ = status;
    if (status < 200 || (status >= 300 && status < 400)) return true;  // interim or redirect
    curl_off_t length = -1;
    curl_easy_getinfo(request.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && !request.bodyEncoded_) request.expected_ = static_cast<int64_t>(length);
    if (length <= 0) return true;
    uint64_t expected = static_cast<uint64_t>(length);
    if (request.maxBytes != 0 && expected > request.maxBytes) {
      // Decoded size may differ from the length on the wire; only plain bodies are judged early.
      if (!request.bodyEncoded_) {
        request.tooBig_ = true;
        return false;
      }
      expected = request.maxBytes;
    }
    if ((request.bodySink || !request.downloadPath.empty()) && status < 300) return true;  // the body goes elsewhere
    try {
      request.data_.reserve(expected);
      PreferHugePages(request.data_);
    } catch (const std::exception&) {
      // Not reserving only costs speed; the body still grows as it arrives.
    }
    return true;
  }
};

void WebRequest::StartTransfer() {
  Transport& transport = Transport::Instance();  // initialises libcurl before the first handle
  CURL* easy = curl_easy_init();
  if (!easy) {
    Hold(Result::ConnectionError, "WebRequest: cannot create a transfer");
    return;
  }
  easy_ = easy;
  const std::string address = EscapeForTransfer(url_);
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(address));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  const bool large = !downloadPath.empty() || bodySink || maxBytes > LargeBufferFrom;
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, large ? LargeBufferBytes : BufferBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::Body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::Header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  static_assert(std::tuple_size_v<decltype(curlError_)> >= CURL_ERROR_SIZE);
  curlError_[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError_.data());
  if (lowSpeedLimit > 0 && lowSpeedTime > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, lowSpeedTime);
  }
  if (method_ == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
  }

  curl_slist* list = nullptr;
  bool listFailed = false;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) listFailed = true;
    else list = next;
  };
  // A body is sent at once rather than after a "100 Continue" that some servers never send.
  if (method_ == "POST") append("Expect:");
  for (const auto& [name, value] : headers_) {
    append(value.empty() ? name + ";" : name + ": " + value);  // "Name;" sends an empty value
  }
  headerList_ = list;
  if (listFailed) {
    ReleaseHandle();
    Hold(Result::ConnectionError, "WebRequest: cannot create a transfer");
    return;
  }
  if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  long timeoutMs = timeout > 0 ? static_cast<long>(timeout) * 1000 : 0;
  if (!transport.Start(easy, *this, timeoutMs)) {
    ReleaseHandle();
    Hold(Result::ConnectionError, "WebRequest: cannot start a transfer");
  }
}

void WebRequest::TransferDone(int curlCode) {
  auto code = static_cast<CURLcode>(curlCode);
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &responseCode_);
  const char* type = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
  contentType_ = type ? type : "";
  std::string curlText = curl_easy_strerror(code);
  std::string slowText(curlError_.data());  // empty for a waiting transfer that expired
  ReleaseHandle();

  if (FinishShared(code == CURLE_OK,
                   statusLine_.empty() ? "HTTP " + std::to_string(responseCode_) : statusLine_))
    return;
  if (code == CURLE_BAD_CONTENT_ENCODING) {
    Finish(Result::DataProcessingError, curlText);
    return;
  }
  // curl reports a stall with the same code as an expired time-out; its detailed text tells
  // the two apart ("Operation too slow. Less than 1024 bytes/sec transferred the last 15 seconds").
  if (code == CURLE_OPERATION_TIMEDOUT && slowText.rfind("Operation too slow", 0) == 0) {
    Finish(Result::ConnectionError, slowText);
    return;
  }
  Finish(Result::ConnectionError, curlText);
}

void WebRequest::ReleaseHandle() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
  easy_ = nullptr;
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
  headerList_ = nullptr;
}

}  // namespace Engine
