#pragma once
// AssetBundleRequest: a transfer that yields an asset bundle.
//
//   auto request = AssetBundleRequest::Get(path);        // http(s)://, file:// or a bare path
//   co_await request->Send();                            // inside a frame routine
//   if (request->isNetworkError() || request->isHttpError() || request->isBundleError())
//     return Log::Error(path);
//   std::shared_ptr<AssetBundle> bundle = request->assetBundle();
//
// Built on WebRequest: local files are read inside Send() and done at the transport's next poll
// or late-completion round (never inside the sending call), network transfers finish in a later
// frame. The bytes are opened as a bundle once, when the result is first asked for. Bytes that
// are not a bundle leave both transfer flags false and set isBundleError(), with the bundle's
// error text in error(). Destroying the request aborts its transfer. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API AssetBundleRequest final : public AsyncOperation {
 public:
  static std::unique_ptr<AssetBundleRequest> Get(std::string url);

  int timeout = 0;        // seconds for the whole transfer; 0 = none. Read by Send().
  uint64_t maxBytes = 0;  // largest bundle in bytes; a larger one stops the transfer with a
                          // network error. 0 = no limit. Read by Send().

  // Starts the transfer once (later calls just return the request).
  AsyncOperation& Send();

  bool isDone() const override { return web_->isDone(); }
  // The transfer's flags (valid once done).
  bool isNetworkError() const { return web_->isNetworkError(); }
  bool isHttpError() const { return web_->isHttpError(); }
  // The transfer succeeded but its bytes are not a bundle.
  bool isBundleError() const;
  // Empty on success; the transfer's error text, or the bundle's ("Bundle hotupdatedll: not a zip archive").
  const std::string& error() const;
  // The opened bundle, named after the last part of the address; null until done and on any error.
  std::shared_ptr<AssetBundle> assetBundle() const;

  const std::string& url() const { return web_->url(); }
  const WebRequest& webRequest() const { return *web_; }

 private:
  explicit AssetBundleRequest(std::unique_ptr<WebRequest> web) : web_(std::move(web)) {}
  // Opens the received bytes as a bundle, once, after a successful transfer.
  void Settle() const;

  std::unique_ptr<WebRequest> web_;
  mutable bool settled_ = false;
  mutable std::shared_ptr<AssetBundle> bundle_;
  mutable std::string bundleError_;
};

}  // namespace Engine
