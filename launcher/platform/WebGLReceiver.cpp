#include "launcher/platform/WebGLReceiver.h"

#include <string_view>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/loop/PageMessage.h"
#include "engine/platform/Log.h"
#include "launcher/net/Printable.h"
#include "launcher/platform/WebGLManager.h"

namespace Orvane {

namespace {

// Splits at every `separator`; empty pieces count.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

void WebGLReceiver::Awake() { Inited = true; }

void WebGLReceiver::Init() { Inited = true; }

void WebGLReceiver::OnUrlCallback(const std::string& url) {
  std::string_view query = url;
  const size_t mark = query.find('?');
  // The address is logged without its query (the whole text when it has no "?"): parameters may
  // carry tokens. AddKey logs each value's length instead of the value.
  // The page's address is outside input: a line end or an escape in it is written escaped.
  Engine::Log::Info("OnUrlCallback = " + (mark == std::string_view::npos ? std::string() : Printable(url.substr(0, mark))));
  if (mark != std::string_view::npos) {
    query.remove_prefix(mark + 1);
    query = query.substr(0, query.find('?'));
  }
  for (std::string_view piece : Split(query, '&')) {
    if (piece.find('=') == std::string_view::npos) continue;
    std::vector<std::string_view> parts = Split(piece, '=');
    WebGLManager::Instance()->AddKey(std::string(parts[0]), std::string(parts[1]));
  }
}

ORVANE_REGISTER_COMPONENT(WebGLReceiver);
ORVANE_PAGE_MESSAGE(WebGLReceiver, OnUrlCallback);

}  // namespace Orvane
