// The page address's query parameters (WebGLReceiver::OnUrlCallback into WebGLManager) against a
// reference split, and the URL encoders: what they write decodes back to the input.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/data/UrlEncode.h"
#include "engine/net/Url.h"
#include "engine/platform/Platform.h"
#include "launcher/platform/WebGLManager.h"
#include "launcher/platform/WebGLReceiver.h"

namespace {

// The parameters the address carries, the first value of each name.
std::map<std::string, std::string> ReferenceQuery(std::string_view url) {
  std::string_view query = url;
  if (size_t mark = url.find('?'); mark != std::string_view::npos) {
    query = url.substr(mark + 1);
    query = query.substr(0, query.find('?'));
  }
  std::map<std::string, std::string> keys;
  for (std::string_view piece : Fuzz::Split(query, "&")) {
    if (piece.find('=') == std::string_view::npos) continue;
    auto parts = Fuzz::Split(piece, "=");
    keys.emplace(std::string(parts[0]), std::string(parts[1]));  // text after a second "=" is dropped
  }
  return keys;
}

void CheckEncoders(std::string_view text) {
  // Form encoding: "+" is a space, everything else a percent escape or itself.
  std::string form = Engine::UrlEncode(text);
  for (char c : form)
    Fuzz::Check(std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_.!*()+%").find(c) != std::string_view::npos,
                "UrlEncode leaves a character that needs encoding");
  std::replace(form.begin(), form.end(), '+', ' ');
  Fuzz::Check(Engine::PercentDecode(form) == text, "UrlEncode does not decode back");

  Fuzz::Check(Engine::PercentDecode(Engine::PathEncode(text)) == text, "PathEncode does not decode back");
  auto local = Engine::LocalPath("file://" + Engine::PathEncode(text));
  Fuzz::Check(local && *local == text, "a file address does not give back its path");

  for (unsigned char c : Engine::EscapeForTransfer(text))
    Fuzz::Check(c > 0x20 && c < 0x7F && std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos,
                "EscapeForTransfer leaves a character curl refuses");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  // "lang=en" writes the stored settings: into a folder of this run's own.
  static char folder[] = "/tmp/orvane-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  Engine::Platform::persistentDataPath(folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(Fuzz::Text(data, size));
  CheckEncoders(url);

  Engine::GameObject& object = Engine::GameObject::Create("WebGLManager");
  auto* receiver = object.AddComponent<Orvane::WebGLReceiver>();
  auto* manager = object.AddComponent<Orvane::WebGLManager>();
  Fuzz::Check(Orvane::WebGLManager::Instance() == manager, "the manager is not the instance");
  receiver->OnUrlCallback(url);
  for (const auto& [key, value] : ReferenceQuery(url)) {
    auto got = manager->GetKey(key);
    Fuzz::Check(got && *got == value, "a parameter differs from the reference");
  }
  Engine::Scene::Clear();
  return 0;
}
