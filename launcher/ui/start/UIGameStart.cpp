#include "launcher/ui/start/UIGameStart.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/data/UrlEncode.h"
#include "engine/net/WebRequest.h"
#include "engine/loop/Application.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Startup.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Texture2D.h"
#include "engine/ui/TextureDecode.h"

ORVANE_REGISTER_COMPONENT(UIGameStart);
ORVANE_RUNTIME_INITIALIZE_ON_LOAD(BeforeSplashScreen, UIGameStart::StartPictureDecodes);

void UIGameStart::Fields(Engine::FieldVisitor& v) {
  v.Field("logo", logo);
  v.Field("bg", bg);
  v.Field("startImage", startImage);
  v.Field("bgImage", bgImage);
}

void UIGameStart::Awake() {
  // This start screen takes the early decodes of the paths it reads; the others (a picture
  // renamed by the content, a persistent copy that appeared since) are dropped with `early`.
  std::vector<EarlyDecode> early = std::exchange(EarlyDecodes(), {});
  auto take = [&early](const std::string& fileName) -> std::shared_ptr<Engine::TextureDecode> {
    const std::string address = PictureAddress(fileName);
    for (EarlyDecode& entry : early)
      if (entry.decode && entry.address == address) return std::move(entry.decode);
    return nullptr;
  };
  StartCoroutine(Init(take(startImage)));
  StartCoroutine(InitBg(take(bgImage)));
}

void UIGameStart::StartPictureDecodes() {
  std::vector<EarlyDecode>& early = EarlyDecodes();
  early.clear();
  // The background first: the larger decode, and the one the first frame waits for, if any.
  for (const char* fileName : {Orvane::ReleaseFormat::StartBackground, Orvane::ReleaseFormat::StartLogo}) {
    const PictureFile file = PicturePath(fileName);
    early.push_back({AddressOf(file), std::make_shared<Engine::TextureDecode>(file.path)});
  }
}

std::vector<UIGameStart::EarlyDecode>& UIGameStart::EarlyDecodes() {
  static std::vector<EarlyDecode> decodes;
  return decodes;
}

void UIGameStart::ShowProgress(uint64_t done, uint64_t total) {
  if (total == 0) return;
  const float fraction = done >= total ? 1.f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
  progress_ = fraction;
  if (!fill_) {
    // A track 60 % of the screen wide and 24 units high, 10 % above the bottom.
    Engine::GameObject& track = Engine::GameObject::Create("ProgressBar", Engine::GameObject::Kind::UI);
    track.transform().SetParent(&transform(), false);
    auto* trackRect = dynamic_cast<Engine::RectTransform*>(&track.transform());
    trackRect->anchorMin({0.2f, 0.1f});
    trackRect->anchorMax({0.8f, 0.1f});
    trackRect->sizeDelta({0, 24});
    trackRect->anchoredPosition({0, 0});
    track.AddComponent<Engine::Image>()->color = {0.1f, 0.1f, 0.1f, 0.8f};
    Engine::GameObject& bar = Engine::GameObject::Create("Fill", Engine::GameObject::Kind::UI);
    bar.transform().SetParent(&track.transform(), false);
    Engine::Image* image = bar.AddComponent<Engine::Image>();
    image->color = {0.2f, 0.75f, 0.3f, 1.f};
    fill_ = image;
  }
  // The fill spans the track from its left edge to the fraction done.
  auto* rect = dynamic_cast<Engine::RectTransform*>(&fill_->gameObject().transform());
  rect->anchorMin({0, 0});
  rect->anchorMax({fraction, 1});
  rect->sizeDelta({0, 0});
  rect->anchoredPosition({0, 0});
}

// A start screen may lack either image (a logo alone, say): its picture is then not read, and an
// image gone while its picture loaded keeps it from being shown.
Engine::Routine UIGameStart::Init(std::shared_ptr<Engine::TextureDecode> early) {
  if (!logo) co_return;
  std::shared_ptr<Engine::Sprite> sprite;
  co_await LoadPicture(std::move(early), startImage, sprite);
  if (!sprite || !logo) co_return;
  logo->sprite(std::move(sprite));
  logo->SetNativeSize();
}

Engine::Routine UIGameStart::InitBg(std::shared_ptr<Engine::TextureDecode> early) {
  if (!bg) co_return;
  std::shared_ptr<Engine::Sprite> sprite;
  co_await LoadPicture(std::move(early), bgImage, sprite);
  if (!sprite || !bg) co_return;
  bg->sprite(std::move(sprite));
}

Engine::Routine UIGameStart::LoadPicture(std::shared_ptr<Engine::TextureDecode> early, std::string fileName,
                                         std::shared_ptr<Engine::Sprite>& sprite) {
  if (early) {
    co_await DecodeTurn();
    sprite = WholeSprite(early->Take());
  } else {
    std::unique_ptr<Engine::WebRequest> request = Engine::WebRequest::Get(PictureAddress(fileName));
    co_await request->Send();
    co_await DecodeTurn();
    sprite = PictureSprite(*request);
  }
}

Engine::Routine UIGameStart::DecodeTurn() {
  // Decoding a full-screen picture takes tens of milliseconds: once the frame has spent its
  // budget, it waits for the next frame instead of stretching this one.
  if (!Engine::Application::WithinFrameBudget()) co_await Engine::NextFrame{};
}

UIGameStart::PictureFile UIGameStart::PicturePath(const std::string& fileName) {
  std::string persistent = Engine::Platform::persistentDataPath() + "/" + fileName;
  std::error_code error;
  if (std::filesystem::is_regular_file(persistent, error)) return {std::move(persistent), true};
  return {Engine::Platform::packageDataPath() + "/" + fileName, false};
}

std::string UIGameStart::AddressOf(const PictureFile& file) {
  // The transfer layer percent-decodes a "file://" address, so the path goes in encoded: a
  // folder named with "%41" in it would otherwise be read as one with "A".
  return file.persistent ? "file://" + Engine::PathEncode(file.path) : file.path;
}

std::string UIGameStart::PictureAddress(const std::string& fileName) { return AddressOf(PicturePath(fileName)); }

std::shared_ptr<Engine::Sprite> UIGameStart::PictureSprite(const Engine::WebRequest& request) {
  if (request.result() != Engine::WebRequest::Result::Success) return nullptr;
  const std::string& data = request.data();
  auto texture = std::make_shared<Engine::Texture2D>();
  if (!texture->LoadImage(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()))) return nullptr;
  return WholeSprite(std::move(texture));
}

std::shared_ptr<Engine::Sprite> UIGameStart::WholeSprite(std::shared_ptr<Engine::Texture2D> texture) {
  if (!texture) return nullptr;
  Engine::Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  return Engine::Sprite::Create(std::move(texture), whole, {0.5f, 0.5f});
}
