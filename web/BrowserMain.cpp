// The app of orvane.html: the browser build's first scene and its frame loop.
//
// The page (orvane.html) loads this program, which builds the start screen (a background, the
// start logo decoded from the package and a bar that moves while frames run) and the object
// "WebGLManager" that carries WebGLReceiver and WebGLManager, then tells the page it has
// started; the page answers with SendMessage("WebGLManager", "OnUrlCallback", location.href).
// Every animation frame of the browser runs one engine frame, which the software renderer
// draws and this file copies into the page's canvas.
//
// What the page may call (orvane.html wraps them):
//   orvane_send_message(object, method, text)   a page message; 1 when some component took it
//   orvane_get_key(key)                         WebGLManager::GetKey: the text, or null
//   orvane_stored_int(key, fallback)            StoredSettings::GetInt

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/PageMessage.h"
#include "engine/loop/Script.h"
#include "engine/loop/Time.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Screen.h"
#include "engine/platform/StoredSettings.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Texture2D.h"
#include "launcher/platform/WebGLManager.h"
#include "launcher/platform/WebGLReceiver.h"

namespace {

using namespace Engine;

constexpr int ScreenWidth = 360;   // pixels; the canvas takes the frame's size
constexpr int ScreenHeight = 640;  // portrait, as the start screen is laid out
constexpr const char* PackageFolder = "/package";        // embedded files (read-only)
constexpr const char* PersistentFolder = "/persistent";  // stored settings' key prefix

// Copies an RGBA frame (row 0 at the top) into the page's canvas and tells the page.
EM_JS(void, PresentFrame, (const uint8_t* pixels, int width, int height), {
  const canvas = Module["canvas"];
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
  canvas.getContext("2d").putImageData(new ImageData(bytes, width, height), 0, 0);
  if (Module["onFrameDrawn"]) Module["onFrameDrawn"]();
});

EM_JS(void, TellPageStarted, (), {
  if (Module["onAppStarted"]) Module["onAppStarted"]();
});

// Moves a bar across the bottom of the start screen, so that a frame shows the loop running.
class LoadingBar : public Script {
 public:
  float period = 2.0f;  // seconds for one sweep

 protected:
  void Update() override {
    auto* rt = dynamic_cast<RectTransform*>(&gameObject().transform());
    if (!rt) return;
    const float t = std::fmod(Time::time(), period) / period;
    rt->anchorMax({std::max(0.05f, t), rt->anchorMax().y});
  }
};

RectTransform& MakeUi(const char* name, Transform* parent) {
  GameObject& object = GameObject::Create(name, GameObject::Kind::UI);
  if (parent) object.transform().SetParent(parent, false);
  return static_cast<RectTransform&>(object.transform());
}

// Stretches `rt` over the part of its parent between the anchors.
void Span(RectTransform& rt, Vector2 min, Vector2 max) {
  rt.anchorMin(min);
  rt.anchorMax(max);
  rt.anchoredPosition({0, 0});
  rt.sizeDelta({0, 0});
}

// The start logo from the package, or none (logged) when it cannot be read or decoded.
std::shared_ptr<Sprite> LoadLogo() {
  const std::string path = std::string(PackageFolder) + "/startLogo.png";
  std::string bytes;
  if (std::optional<FileError> failed = ReadFileInto(path, bytes)) {
    Log::Error("BrowserMain: cannot read " + path + ": " + failed->reason());
    return nullptr;
  }
  auto texture = std::make_shared<Texture2D>();
  if (!texture->LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) {
    Log::Error("BrowserMain: " + path + " is not a PNG picture");
    return nullptr;
  }
  return Sprite::Create(texture, Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
}

void BuildStartScreen() {
  RectTransform& canvas = MakeUi("Canvas", nullptr);
  canvas.gameObject().AddComponent<Canvas>();
  auto* scaler = canvas.gameObject().AddComponent<CanvasScaler>();
  scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {720, 1280};

  RectTransform& background = MakeUi("startBg", &canvas);
  Span(background, {0, 0}, {1, 1});
  background.gameObject().AddComponent<Image>()->color = Color{0.07f, 0.09f, 0.2f, 1};

  RectTransform& logo = MakeUi("startLogo", &canvas);
  logo.sizeDelta({320, 320});
  logo.anchoredPosition({0, 120});
  auto* logoImage = logo.gameObject().AddComponent<Image>();
  logoImage->sprite(LoadLogo());
  logoImage->preserveAspect = true;

  RectTransform& track = MakeUi("progressBg", &canvas);
  Span(track, {0.1f, 0.2f}, {0.9f, 0.22f});
  track.gameObject().AddComponent<Image>()->color = Color{0.2f, 0.22f, 0.35f, 1};
  RectTransform& bar = MakeUi("progress", &track);
  Span(bar, {0, 0}, {0.05f, 1});
  bar.gameObject().AddComponent<Image>()->color = Color{1.0f, 0.7f, 0.2f, 1};
  bar.gameObject().AddComponent<LoadingBar>();
}

// The object the page's URL reaches: the receiver first, so that the manager finds it when it
// is created.
void BuildWebGLManager() {
  GameObject& object = GameObject::Create("WebGLManager");
  DontDestroyOnLoad(object);
  object.AddComponent<Orvane::WebGLReceiver>();
  object.AddComponent<Orvane::WebGLManager>();
}

void RunFrame() {
  Application::Frame();
  std::shared_ptr<Texture2D> frame = Renderer::Active().Capture();
  if (frame->width() > 0 && frame->height() > 0) PresentFrame(frame->pixels().data(), frame->width(), frame->height());
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int orvane_send_message(const char* objectName, const char* methodName, const char* text) {
  return SendMessage(objectName, methodName, text) ? 1 : 0;
}

// The text stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* orvane_get_key(const char* key) {
  static std::string value;
  std::optional<std::string> found = Orvane::WebGLManager::Instance()->GetKey(key);
  if (!found) return nullptr;
  value = std::move(*found);
  return value.c_str();
}

EMSCRIPTEN_KEEPALIVE int orvane_stored_int(const char* key, int fallback) { return StoredSettings::GetInt(key, fallback); }

}  // extern "C"

int main() {
  Platform::platform(RuntimePlatform::WebGLPlayer);
  Platform::packageDataPath(PackageFolder);
  std::error_code ec;
  std::filesystem::create_directories(PersistentFolder, ec);
  Platform::persistentDataPath(PersistentFolder);
  Screen::SetResolution(ScreenWidth, ScreenHeight);
  Renderer::Enable(true);

  BuildStartScreen();
  BuildWebGLManager();
  TellPageStarted();
  // One engine frame per animation frame of the page; main returns to the browser here.
  emscripten_set_main_loop(RunFrame, 0, true);
  return 0;
}
