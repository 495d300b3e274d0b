#include "launcher/platform/WebGLManager.h"

#include "engine/core/Fields.h"
#include "engine/data/UrlEncode.h"
#include "engine/platform/Log.h"
#include "engine/platform/StoredSettings.h"
#include "launcher/net/Printable.h"

namespace Orvane {

void WebGLManager::Awake() {
  // A receiver that is already set is kept.
  if (!receiver) receiver = gameObject().GetComponent<WebGLReceiver>();
}

std::optional<std::string> WebGLManager::GetKey(const std::string& key) {
  if (receiver) receiver->Inited = true;
  auto it = dict.find(key);
  if (it != dict.end()) return it->second;
  Engine::Log::Info("can not fine key = " + Printable(key));
  return std::nullopt;
}

void WebGLManager::AddKey(const std::string& key, const std::string& keyValue) {
  // The value's length, not the value: page parameters may carry tokens.
  Engine::Log::Info("add key = " + Printable(key) + "  value = " + std::to_string(keyValue.size()));
  if (key == "lang") {
    if (keyValue == "en") Engine::StoredSettings::SetInt("languageid", 1);
    else if (keyValue == "pt") Engine::StoredSettings::SetInt("languageid", 2);
  }
  if (dict.contains(key)) {
    Engine::Log::Info("can not fine key = " + Printable(key));
    return;
  }
  dict.emplace(key, keyValue);
}

std::string WebGLManager::UrlEncode(const std::string& url) { return Engine::UrlEncode(url); }

std::optional<std::string> WebGLManager::UrlEncode(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return Engine::UrlEncode(*url);
}

ORVANE_REGISTER_COMPONENT(WebGLManager);

}  // namespace Orvane
