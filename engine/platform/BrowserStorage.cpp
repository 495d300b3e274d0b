/*
 * Forwards the storage calls to functions of the page and turns their C results into C++ types.
 * Mount parks its callback in one static slot; orvane_storage_loaded later takes it out and runs
 * it.
 */
#ifdef __EMSCRIPTEN__

#include "engine/platform/BrowserStorage.h"

#include <emscripten.h>

#include <cstdlib>
#include <utility>

// The page's side (web/orvane-library.js, orvane_storage_*).
extern "C" {
void orvane_storage_mount(const char* folder);
void orvane_storage_save();
// `what` picks the value: 0 saving, 1 quota exceeded, 2 saves, 3 failed saves.
int orvane_storage_state(int what);
char* orvane_storage_error();
}

namespace Engine {
namespace {

std::function<void(const std::string&)>& Ready() {
  static std::function<void(const std::string&)> ready;
  return ready;
}

}  // namespace

void BrowserStorage::Mount(const std::string& folder, std::function<void(const std::string& error)> ready) {
  // Stored first, so it is in place however soon the load is reported.
  Ready() = std::move(ready);
  orvane_storage_mount(folder.c_str());
}

void BrowserStorage::Save() { orvane_storage_save(); }
bool BrowserStorage::Saving() { return orvane_storage_state(0) != 0; }
bool BrowserStorage::QuotaExceeded() { return orvane_storage_state(1) != 0; }
int BrowserStorage::Saves() { return orvane_storage_state(2); }
int BrowserStorage::FailedSaves() { return orvane_storage_state(3); }

std::string BrowserStorage::SaveError() {
  char* text = orvane_storage_error();
  std::string error = text ? text : "";
  // The text is this side's to free once copied.
  std::free(text);
  return error;
}

}  // namespace Engine

extern "C" EMSCRIPTEN_KEEPALIVE void orvane_storage_loaded(const char* error) {
  // Taken out before it runs, so a callback that calls Mount again does not overwrite itself.
  auto ready = std::move(Engine::Ready());
  if (ready) ready(error ? error : "");
}

#endif  // __EMSCRIPTEN__
