#pragma once
// WebGLReceiver: takes the hosting page's address in browser builds and hands each query
// parameter to WebGLManager. The page reaches it with the page message
// SendMessage("WebGLManager", "OnUrlCallback", location.href); the content puts it on one object
// named "WebGLManager" together with the manager.

#include <string>

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API WebGLReceiver : public Engine::Script {
 public:
  bool Inited = false;  // set on creation, by Init and by every WebGLManager::GetKey; read by the game code

  void Init();
  // `url`: the page's full address. Each "name=value" piece of its query goes to
  // WebGLManager::AddKey as it is (no decoding; a fragment stays in the last value).
  void OnUrlCallback(const std::string& url);

 protected:
  void Awake() override;
};

}  // namespace Orvane
