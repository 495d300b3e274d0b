/*
 * Runs a web transfer and opens its bytes as an asset bundle on demand: Send only hands the limits
 * over and starts the transfer, while the getters for the bundle and its error text first go
 * through Settle, which caches the outcome.
 */
#include "engine/bundle/AssetBundleRequest.h"

namespace Engine {
namespace {

// "http://host/a/uigamestart?time=1" → "uigamestart".
std::string LastPart(const std::string& url) {
  // The query goes first, so a slash inside it, as in "a?p=x/y", is not taken for the path's last
  // one.
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<AssetBundleRequest> AssetBundleRequest::Get(std::string url) {
  return std::unique_ptr<AssetBundleRequest>(new AssetBundleRequest(WebRequest::Get(std::move(url))));
}

AsyncOperation& AssetBundleRequest::Send() {
  web_->timeout = timeout;
  web_->maxBytes = maxBytes;
  web_->Send();
  return *this;
}

void AssetBundleRequest::Settle() const {
  // Nothing is latched before the transfer is done, so asking early does no harm; after that, a
  // failed open is not retried.
  if (settled_ || !web_->isDone()) return;
  settled_ = true;
  if (web_->result() != WebRequest::Result::Success) return;
  const std::string& data = web_->data();
  Result<std::shared_ptr<AssetBundle>> opened =
      AssetBundle::LoadFromMemory(std::vector<uint8_t>(data.begin(), data.end()), LastPart(web_->url()));
  if (!opened) {
    bundleError_ = std::move(opened.error);
    return;
  }
  bundle_ = std::move(*opened);
}

bool AssetBundleRequest::isBundleError() const {
  Settle();
  return !bundleError_.empty();
}

const std::string& AssetBundleRequest::error() const {
  Settle();
  return bundleError_.empty() ? web_->error() : bundleError_;
}

std::shared_ptr<AssetBundle> AssetBundleRequest::assetBundle() const {
  Settle();
  return bundle_;
}

}  // namespace Engine
