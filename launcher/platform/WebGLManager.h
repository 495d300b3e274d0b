#pragma once
// WebGLManager: the single store of the hosting page's URL parameters in browser builds, filled by
// WebGLReceiver and queried by the game code by name. "lang" also sets the stored setting
// "languageid" (1 for "en", 2 for "pt").
//
//   std::optional<std::string> uid = WebGLManager::Instance()->GetKey("uid");
//
// Names compare exactly; the first value passed for a name stays. Nothing is ever removed.

#include <map>
#include <optional>
#include <string>

#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "launcher/platform/WebGLReceiver.h"
#include "launcher/util/MonoSingleton.h"

namespace Orvane {

class ORVANE_API WebGLManager : public MonoSingleton<WebGLManager> {
 public:
  // The value stored under `key`, or none (with a log line) when the page did not pass it. Sets
  // the receiver's Inited.
  std::optional<std::string> GetKey(const std::string& key);
  // Stores `keyValue` under `key` unless the name is already stored (then refused with a log
  // line). A "lang" of "en" or "pt" sets "languageid" even when refused.
  void AddKey(const std::string& key, const std::string& keyValue);
  // Form-style URL encoding of the UTF-8 bytes (space -> "+"); none gives none.
  static std::string UrlEncode(const std::string& url);
  static std::string UrlEncode(const char* url) { return UrlEncode(std::string(url)); }
  static std::optional<std::string> UrlEncode(const std::optional<std::string>& url);

 protected:
  // Replaces the base's creation step: takes the receiver on this object, if it has one.
  void Awake() override;

 private:
  Engine::Ref<WebGLReceiver> receiver;    // none until creation finds one on this object
  std::map<std::string, std::string> dict;  // the stored parameters
};

}  // namespace Orvane
