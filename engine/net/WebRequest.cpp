/*
 * Carries a request from Send to its result, apart from the network transfer itself. Send either
 * reads a local file or starts a transfer. Outcomes known before any transfer runs go through
 * Hold, which queues the request with the transport until DeferredDone finishes it; a transfer
 * that ends reports through FinishShared. Every path ends in Finish, which sets done_. The
 * transport keeps plain pointers to the request, so Abort and the destructor withdraw it first.
 */
#include "engine/net/WebRequest.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "engine/net/Charset.h"
#include "engine/net/detail/HeaderText.h"
#include "engine/net/Url.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/PackageArchive.h"

// What every build of WebRequest shares: local files, the stored body, the result. The transfer
// itself is WebRequestCurl.cpp's (libcurl) or, in the browser build, WebRequestFetch.cpp's.

namespace Engine {

std::string WebRequest::TooBigText(uint64_t maxBytes) {
  return "WebRequest: body exceeds maxBytes (" + std::to_string(maxBytes) + " bytes)";
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WebRequest>(new WebRequest("GET", std::move(url), {}));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::string body) {
  return std::unique_ptr<WebRequest>(new WebRequest("POST", std::move(url), std::move(body)));
}

WebRequest::WebRequest(std::string method, std::string url, std::string body)
    : method_(std::move(method)), url_(std::move(url)), body_(std::move(body)) {}

WebRequest::~WebRequest() {
  if (held_) Transport::Instance().Forget(*this);
  // The transport must let go of the transfer before ReleaseHandle frees it.
  if (easy_) Transport::Instance().Remove(easy_);
  ReleaseHandle();
  download_.Remove();
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  auto bad = [](const std::string& text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. A line
    // break in either part would start a header line of its own.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  };
  if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string::npos) {
    throw std::invalid_argument("WebRequest: invalid request header \"" + name + "\"");
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

bool WebRequest::isNetworkError() const {
  return result_ == Result::ConnectionError || result_ == Result::DataProcessingError;
}

AsyncOperation& WebRequest::Send() {
  // Abort before Send also sets both flags, so a request aborted early never starts.
  if (sent_ || done_) return *this;
  sent_ = true;
  if (bodySink && !downloadPath.empty()) {
    // Held rather than finished here, so that even this error never completes inside Send.
    Hold(Result::ConnectionError, "WebRequest: bodySink and downloadPath cannot both be set");
    return *this;
  }
  if (std::optional<std::string> path = LocalPath(url_)) {
    ReadLocalFile(*path);
  } else {
    StartTransfer();
  }
  return *this;
}

void WebRequest::Abort() {
  if (done_) return;
  // Without this, DeferredDone would run later and replace the abort's result with the held one.
  if (held_) Transport::Instance().Forget(*this);
  held_ = false;
  if (easy_) Transport::Instance().Remove(easy_);
  ReleaseHandle();
  download_.Remove();
  sent_ = true;
  Finish(Result::ConnectionError, "Request aborted");
}

void WebRequest::ReadLocalFile(const std::string& path) {
  // The whole file passes through data_, even when it is bound for downloadPath.
  std::optional<FileError> failed = ReadLocal(path, data_, maxBytes, followLinks ? FollowLinks::Yes : FollowLinks::No);
  if (!failed) {
    received_ = data_.size();
    if (!downloadPath.empty()) {
      try {
        WriteFileAtomic(downloadPath, std::string_view(data_));
      } catch (const std::filesystem::filesystem_error& e) {
        Hold(Result::ConnectionError, StoreErrorText(e.code().message()));
        return;
      }
      data_.clear();
      // clear() alone would keep the capacity, and with it the memory of a large file, for as long
      // as the request lives.
      data_.shrink_to_fit();
    }
    Hold(Result::Success, {});
    return;
  }
  // Each step must end in Hold: a request that is neither held nor in flight would never become
  // done.
  switch (failed->step) {
    case FileError::Step::Open:
    case FileError::Step::Status:
    case FileError::Step::Folder:
      Hold(Result::ConnectionError, "Cannot open file " + path + ": " + failed->reason());
      return;
    case FileError::Step::Read:
      Hold(Result::ConnectionError, "Cannot read file " + path + ": " + failed->reason());
      return;
    case FileError::Step::TooBig:
      tooBig_ = true;
      Hold(Result::ConnectionError, TooBigText(maxBytes));
      return;
  }
}

// Parks the outcome and queues the request; the transport's next DeliverLocal round calls
// DeferredDone. While held_ is set, the transport has a pointer to this request.
void WebRequest::Hold(Result result, std::string error) {
  heldResult_ = result;
  heldError_ = std::move(error);
  held_ = true;
  Transport::Instance().Defer(*this);
}

void WebRequest::DeferredDone() {
  // The transport has already taken the request off its queue, so the destructor has nothing to
  // withdraw.
  held_ = false;
  Finish(heldResult_, std::move(heldError_));
}

void WebRequest::Finish(Result result, std::string error) {
  result_ = result;
  error_ = std::move(error);
  done_ = true;
}

bool WebRequest::Store(std::string_view piece) {
  // The temporary file is opened by the first piece, so a response that brings none to store
  // creates no file here. On false, the transfer's callback stops the transfer and FinishShared
  // reports storeError_.
  if ((download_.isOpen() || download_.OpenTemporary(downloadPath, DefaultFileMode)) && download_.Append(piece))
    return true;
  storeError_ = StoreErrorText(std::strerror(errno));
  return false;
}

bool WebRequest::StoreDone() {
  // An empty body arrives as no piece at all.
  if (!download_.isOpen() && !download_.OpenTemporary(downloadPath, DefaultFileMode)) {
    storeError_ = StoreErrorText(std::strerror(errno));
    return false;
  }
  try {
    // Only here does the body appear under its final name, so a transfer that breaks off earlier
    // leaves downloadPath untouched.
    download_.Commit(downloadPath);
    return true;
  } catch (const std::filesystem::filesystem_error& e) {
    storeError_ = StoreErrorText(e.code().message());
    return false;
  }
}

// Tells the outcome from the flags the callbacks left behind. When this side stops a transfer, the
// transport knows only that it was stopped, so the flags must be checked before its own error text
// is used. A complete 404 becomes a ProtocolError with statusText, and nothing is stored at
// downloadPath.
bool WebRequest::FinishShared(bool complete, const std::string& statusText) {
  if (!complete || responseCode_ >= 400) download_.Remove();
  if (complete) {
    if (responseCode_ >= 400) Finish(Result::ProtocolError, statusText);
    else if (!downloadPath.empty() && !StoreDone()) Finish(Result::ConnectionError, storeError_);
    else Finish(Result::Success, {});
  } else if (tooBig_) {
    Finish(Result::ConnectionError, TooBigText(maxBytes));
  } else if (!storeError_.empty()) {
    Finish(Result::ConnectionError, storeError_);
  } else if (sinkRefused_) {
    Finish(Result::ConnectionError, "WebRequest: the body was refused by its receiver");
  } else if (outOfMemory_) {
    Finish(Result::ConnectionError, "WebRequest: out of memory for the body");
  } else {
    // Nothing has been finished yet: the caller must call Finish with the transport's own error.
    return false;
  }
  return true;
}

std::string WebRequest::StoreErrorText(const std::string& reason) const {
  return "WebRequest: cannot store the body at " + downloadPath + ": " + reason;
}

// Converts anew on each call; a caller that needs the text repeatedly should keep it.
std::string WebRequest::text() const { return BodyAsUtf8(data_, contentType_); }

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  for (const auto& [key, value] : responseHeaders_)
    if (EqualsNoCase(key, name)) return value;
  // A missing header and one with an empty value look the same to the caller.
  return {};
}

}  // namespace Engine
