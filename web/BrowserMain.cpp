// The app of orvane.html: the browser build's player. It runs the launcher's first scene (the
// canvas with its scaler and LoadHotDataDll, as orvane-player does) and the frame loop, one
// engine frame per animation frame of the page, drawn by the software renderer into the page's
// canvas.
//
// Before the first scene: the platform is "WebGL"; the package data folder is the folder beside
// the page that the page names (Module.orvanePackage, default "package"), read over HTTP; the
// persistent data folder "/persistent" is filled from the page's IndexedDB (BrowserStorage).
// The object "WebGLManager" (WebGLReceiver and WebGLManager) is made at once, and the page is
// told the app has started; it answers with SendMessage("WebGLManager", "OnUrlCallback",
// location.href).
//
// What the page may call (orvane.html wraps them):
//   orvane_send_message(object, method, text)   a page message; 1 when some component took it
//   orvane_get_key(key)                         WebGLManager::GetKey: the text, or null
//   orvane_stored_int(key, fallback)            StoredSettings::GetInt
//   orvane_launch_report()                      the launch so far, as a JSON object
//   orvane_page_exit()                          the page is going away: the app ends

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/PageMessage.h"
#include "engine/loop/Time.h"
#include "engine/platform/BrowserStorage.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Screen.h"
#include "engine/platform/SplashScreen.h"
#include "engine/platform/Startup.h"
#include "engine/platform/StoredSettings.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Texture2D.h"
#include "launcher/boot/detail/FirstScene.h"
#include "launcher/boot/detail/LaunchReport.h"
#include "launcher/platform/WebGLManager.h"
#include "launcher/platform/WebGLReceiver.h"

// The page's side (web/orvane-library.js, orvane_page_*).
extern "C" {
void orvane_page_present(const uint8_t* pixels, int width, int height);  // an RGBA frame into the canvas
void orvane_page_started();
void orvane_page_stopped(int frame);
char* orvane_page_package();             // the package data folder's address; the caller frees it
double orvane_page_number(const char* name);  // Module[name] as a number, 0 when none
}

namespace {

using namespace Engine;

constexpr int ScreenWidth = 540;   // pixels; the canvas takes the frame's size
constexpr int ScreenHeight = 960;  // portrait, as the start screen and the sample are laid out
constexpr const char* PersistentFolder = "/persistent";

double frameTime = 0;  // seconds per frame on a manual clock; 0: the real clock
int64_t stopAt = 0;    // the last frame to run; 0: none

void RunFrame() {
  if (frameTime > 0) Application::Step(frameTime);
  else Application::Frame();
  SplashScreen::Update(Time::unscaledDeltaTime());
  std::shared_ptr<Texture2D> frame = Renderer::Active().Capture();
  if (frame->width() > 0 && frame->height() > 0) orvane_page_present(frame->pixels().data(), frame->width(), frame->height());
  if (stopAt > 0 && Time::frameCount() >= stopAt) {
    emscripten_cancel_main_loop();
    orvane_page_stopped(static_cast<int>(Time::frameCount()));
  }
}

void StartApp(const std::string& storageError) {
  if (!storageError.empty())
    Log::Error("BrowserMain: the stored data folder could not be read (" + storageError + "); it starts empty");
  Startup::Run(LoadPoint::BeforeSplashScreen);
  SplashScreen::Begin();
  Startup::Run(LoadPoint::BeforeSceneLoad);
  Orvane::RegisterFirstScene();
  Scene::Load("first");
  Startup::Run(LoadPoint::AfterSceneLoad);
  GameObject& manager = GameObject::Create("WebGLManager");
  DontDestroyOnLoad(manager);
  manager.AddComponent<Orvane::WebGLReceiver>();  // first: the manager finds it when it is made
  manager.AddComponent<Orvane::WebGLManager>();
  orvane_page_started();
  // One engine frame per animation frame of the page.
  emscripten_set_main_loop(RunFrame, 0, false);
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

// The page is going away (a reload, a closed tab): the app exits as orvane-player does at its
// end, so that a module that reported ready counts as having run well (its record is saved to
// IndexedDB as the page goes, as far as the browser lets the save finish).
EMSCRIPTEN_KEEPALIVE void orvane_page_exit() {
  emscripten_cancel_main_loop();
  Scene::Clear();
}

// The text stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* orvane_launch_report() {
  static std::string text;
  const LaunchReport& r = LaunchReport::Get();
  nlohmann::json report = {{"entryPointRan", r.entryPointRan},     {"entryFrame", r.entryFrame},
                           {"entrySeconds", r.entrySeconds},       {"failure", r.failure},
                           {"entryPointError", r.entryPointError}, {"downloadedBytes", r.downloadedBytes},
                           {"downloadSize", r.downloadSize},       {"frame", Time::frameCount()},
                           {"storageSaving", BrowserStorage::Saving()},
                           {"storageError", BrowserStorage::SaveError()}};
  text = report.dump();
  return text.c_str();
}

}  // extern "C"

int main() {
  Log::MarkMainThread();
  Platform::platform(RuntimePlatform::WebGLPlayer);
  char* package = orvane_page_package();
  Platform::packageDataPath(package);
  std::free(package);
  Platform::persistentDataPath(PersistentFolder);
  Screen::SetResolution(ScreenWidth, ScreenHeight);
  Renderer::Enable(true);
  frameTime = orvane_page_number("orvaneFrameTime");
  stopAt = static_cast<int64_t>(orvane_page_number("orvaneStopAt"));
  if (frameTime > 0) Application::UseManualClock();
  BrowserStorage::Mount(PersistentFolder, StartApp);
  return 0;  // the app goes on in the browser's event loop
}
