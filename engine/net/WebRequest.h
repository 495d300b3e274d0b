#pragma once
// One web request: a GET or a POST over HTTP(S), or a read of a local file.
//
//   auto request = WebRequest::Get(url);
//   request->timeout = 10;
//   co_await request->Send();             // inside a frame routine
//   if (request->isHttpError() || request->isNetworkError()) Use(request->error());
//   else Use(request->text());
//
// Network transfers run on the process's Transport and finish during a later frame's
// "poll transfers" phase, never inside Send(). Local files ("file://" addresses, bare paths
// without a scheme, and files inside an app package's archive, "jar:file://PATH!/assets/NAME")
// are read inside Send(), but the request is done only at the transport's next
// poll or late-completion round: never inside the call that sent it, and yet within the same
// frame when sent from a routine or an Update, so a routine walks thousands of local files within
// one frame's budget. `maxBytes` holds for them too; `timeout` and request headers do not apply.
//
// HTTPS always verifies the server's certificate and host name; there is no switch to turn that
// off. Redirects are followed (at most MaxRedirects), only to http and https addresses and never
// from https to http (RedirectProtocols). Compressed responses are decoded.
// Request bodies are never logged.
//
// The browser build carries network transfers on the page's fetch() (WebRequestFetch.cpp) with the
// same fields and results: there the browser follows redirects (an https page never loads http),
// checks certificates and decodes bodies, a server on another origin must allow the page's (CORS),
// and a failure the browser does not tell apart reads "Failed to fetch".
//
// Destroying a request aborts its transfer and releases it; nobody is told. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/Transport.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/Export.h"
#include "engine/platform/PartFile.h"

namespace Engine {

class ORVANE_API WebRequest final : public AsyncOperation, private Transport::Client {
 public:
  enum class Result {
    InProgress,           // not sent yet, or in flight
    Success,              // a response below 400, or a local file read whole
    ConnectionError,      // no usable response: refused, unresolved, time-out, aborted, too big, no file
    ProtocolError,        // a response with status 400 or more (its body is still in data())
    DataProcessingError,  // the response arrived but could not be decoded
  };

  static constexpr long MaxRedirects = 10;
  // curl's receive buffer per transfer. A body kept in memory gets a small one: many small
  // transfers at once then take their buffers from the heap again and again, where buffers past
  // malloc's mapping threshold (128 KiB) would be mapped afresh for each and fault in page by
  // page. A download to a file or a sink, or one allowed more than LargeBufferFrom, gets the large
  // one, which halves the callbacks of a long body.
  static constexpr long BufferBytes = 64 * 1024;
  static constexpr long LargeBufferBytes = 512 * 1024;
  static constexpr uint64_t LargeBufferFrom = 1 << 20;

  static std::unique_ptr<WebRequest> Get(std::string url);
  // `body` is sent as raw bytes. Without a "Content-Type" header, curl sends
  // "application/x-www-form-urlencoded".
  static std::unique_ptr<WebRequest> Post(std::string url, std::string body);

  int timeout = 0;        // seconds for the whole transfer; 0 = no time-out. Read by Send().
  uint64_t maxBytes = 0;  // body limit, bytes; a larger body ends in a ConnectionError; 0 = none
  // Local files only: false refuses a file whose name is a symbolic link (a ConnectionError,
  // "Too many levels of symbolic links"), for an app's own files in its data folder.
  bool followLinks = true;
  // A stalled transfer: one that moves fewer than lowSpeedLimit bytes per second for
  // lowSpeedTime seconds in a row ends in a ConnectionError ("Operation too slow. ..."). Both
  // must be above 0 for the check to apply; 0 = none. Read by Send(); network transfers only.
  long lowSpeedLimit = 0;  // bytes per second
  long lowSpeedTime = 0;   // seconds

  // Where a successful (2xx) response's body goes instead of data(), piece by piece as it
  // arrives (during the frame's transfer phase): a download written to a file as received.
  // Returning false stops the transfer with a ConnectionError ("WebRequest: the body was
  // refused by its receiver"). Error responses still collect in data(). Read by Send(); network
  // transfers only (a local file is read into data()).
  std::function<bool(std::string_view piece)> bodySink;
  // Where a successful (2xx) response's body is stored instead of data(): written as it arrives
  // (during the transfer phase) to a temporary file in the same folder, which the end of a
  // successful transfer renames to this path (not flushed). Any failure (an error status,
  // maxBytes passed, a failed write, a broken transfer, Abort, the request destroyed) removes the
  // temporary file and leaves this path as it was; a write or rename failure is a
  // ConnectionError ("WebRequest: cannot store the body at PATH: ..."). A local file is stored
  // the same way. Not together with bodySink (Send ends such a request with a ConnectionError).
  // Read by Send(); empty = none. The folder must exist.
  std::string downloadPath;

  // Adds a request header (sent as given; later calls add further lines). Before Send().
  // Throws std::invalid_argument if the name is empty or holds a colon, or either part holds a
  // line break or NUL.
  void SetRequestHeader(std::string name, std::string value);

  // Starts the request; once only (later calls just return the request). Returns the request as
  // the operation a routine awaits.
  AsyncOperation& Send();
  // Ends an unfinished request with a ConnectionError "Request aborted" and releases its
  // transfer. Does nothing once the request is done.
  void Abort();

  bool isDone() const override { return done_; }
  Result result() const { return result_; }
  // The status of the response being received (known once its headers are in), then of the
  // final one; 0 for local files and while no response has arrived.
  long responseCode() const { return responseCode_; }
  // Body bytes of the response received so far (also those handed to bodySink).
  uint64_t receivedBytes() const { return received_; }
  // The body length the response announced; -1 while unknown (no headers yet, none announced).
  int64_t expectedBytes() const { return expected_; }
  // The value of the response's first header of that name (any case), or "" when it has none.
  std::string GetResponseHeader(std::string_view name) const;
  // Empty on success. Otherwise the status line ("HTTP/1.1 404 Not Found"), curl's text for the
  // failure ("Couldn't connect to server", "Timeout was reached"), or a file error
  // ("Cannot open file /x: No such file or directory").
  const std::string& error() const { return error_; }
  // True when the transfer was stopped because its body would pass maxBytes.
  bool exceededMaxBytes() const { return tooBig_; }
  // The body bytes received (for a ProtocolError too).
  const std::string& data() const { return data_; }
  // The body as UTF-8: converted from the charset the response's Content-Type names when that is
  // another one (ISO-8859-1, windows-1252, UTF-16, ...); the bytes unchanged otherwise, or when
  // the charset is unknown. Bytes that do not decode become U+FFFD.
  std::string text() const;
  // The response's Content-Type header value; empty if none (and for local files).
  const std::string& contentType() const { return contentType_; }
  // ConnectionError or DataProcessingError: no usable response.
  bool isNetworkError() const;
  // ProtocolError: the server answered with status 400 or more.
  bool isHttpError() const { return result_ == Result::ProtocolError; }
  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }

  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

 private:
  struct Callbacks;  // the transfer's callbacks: curl's, or the browser's fetch
  friend struct Callbacks;

  static std::string TooBigText(uint64_t maxBytes);

  WebRequest(std::string method, std::string url, std::string body);

  // Reads the file into data_ (or downloadPath); the outcome is held until the transport
  // completes it.
  void ReadLocalFile(const std::string& path);
  // Writes a piece of the body to downloadPath's temporary file; false (storeError_ set) if not.
  bool Store(std::string_view piece);
  // Renames the body's file to downloadPath; false (storeError_ set) if that fails.
  bool StoreDone();
  std::string StoreErrorText(const std::string& reason) const;
  void Hold(Result result, std::string error);
  void StartTransfer();
  void TransferDone(int curlCode) override;
  void DeferredDone() override;
  void Finish(Result result, std::string error);
  // The outcome both transports share once a transfer has ended: a complete answer (an HTTP
  // error, a body that could not be stored, success), or a transfer this side ended (too big,
  // not stored, refused by its receiver, out of memory). False when it is none of these: the
  // transport's own error then says why.
  bool FinishShared(bool complete, const std::string& statusText);
  void ReleaseHandle();

  std::string method_;
  std::string url_;
  std::string body_;
  std::vector<std::pair<std::string, std::string>> headers_;

  void* easy_ = nullptr;        // CURL* (the browser: its fetch), while the transfer is in flight
  void* headerList_ = nullptr;  // curl_slist*, lives as long as easy_ (unused in the browser)
  bool sent_ = false;
  bool done_ = false;
  bool held_ = false;  // a local outcome waits in the transport for its completion
  Result heldResult_ = Result::InProgress;
  std::string heldError_;
  Result result_ = Result::InProgress;
  long responseCode_ = 0;
  std::string error_;
  std::string data_;
  std::string contentType_;
  std::array<char, 256> curlError_{};  // curl's detailed text of the failure (CURLOPT_ERRORBUFFER)

  // State of the response being received (a redirect starts a new one).
  std::string statusLine_;
  bool bodyEncoded_ = false;  // the response named a Content-Encoding
  bool tooBig_ = false;       // stopped because of maxBytes
  bool outOfMemory_ = false;  // the body could not be stored
  bool sinkRefused_ = false;  // bodySink returned false
  PartFile download_;         // the body on its way to downloadPath
  std::string storeError_;    // why the body could not be stored there; empty while it can
  uint64_t received_ = 0;
  int64_t expected_ = -1;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;  // of the response being received
};

}  // namespace Engine
