#include "launcher/ui/start/UIGameStart.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "engine/core/Fields.h"
#include "engine/data/UrlEncode.h"
#include "engine/net/WebRequest.h"
#include "engine/loop/Application.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Texture2D.h"

ORVANE_REGISTER_COMPONENT(UIGameStart);

void UIGameStart::Fields(Engine::FieldVisitor& v) {
  v.Field("logo", logo);
  v.Field("bg", bg);
  v.Field("startImage", startImage);
  v.Field("bgImage", bgImage);
}

void UIGameStart::Awake() {
  StartCoroutine(Init());
  StartCoroutine(InitBg());
}

Engine::Routine UIGameStart::Init() {
  std::unique_ptr<Engine::WebRequest> request = Engine::WebRequest::Get(PictureAddress(startImage));
  co_await request->Send();
  co_await DecodeTurn();
  std::shared_ptr<Engine::Sprite> sprite = PictureSprite(*request);
  if (!sprite) co_return;
  logo->sprite(std::move(sprite));
  logo->SetNativeSize();
}

Engine::Routine UIGameStart::InitBg() {
  std::unique_ptr<Engine::WebRequest> request = Engine::WebRequest::Get(PictureAddress(bgImage));
  co_await request->Send();
  co_await DecodeTurn();
  std::shared_ptr<Engine::Sprite> sprite = PictureSprite(*request);
  if (!sprite) co_return;
  bg->sprite(std::move(sprite));
}

Engine::Routine UIGameStart::DecodeTurn() {
  // Decoding a full-screen picture takes tens of milliseconds: once the frame has spent its
  // budget, it waits for the next frame instead of stretching this one.
  if (!Engine::Application::WithinFrameBudget()) co_await Engine::NextFrame{};
}

std::string UIGameStart::PictureAddress(const std::string& fileName) {
  std::string persistent = Engine::Platform::persistentDataPath() + "/" + fileName;
  std::error_code error;
  // The transfer layer percent-decodes a "file://" address, so the path goes in encoded: a
  // folder named with "%41" in it would otherwise be read as one with "A".
  if (std::filesystem::is_regular_file(persistent, error)) return "file://" + Engine::PathEncode(persistent);
  return Engine::Platform::packageDataPath() + "/" + fileName;
}

std::shared_ptr<Engine::Sprite> UIGameStart::PictureSprite(const Engine::WebRequest& request) {
  if (request.result() != Engine::WebRequest::Result::Success) return nullptr;
  const std::string& data = request.data();
  auto texture = std::make_shared<Engine::Texture2D>();
  if (!texture->LoadImage(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()))) return nullptr;
  Engine::Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  return Engine::Sprite::Create(std::move(texture), whole, {0.5f, 0.5f});
}
