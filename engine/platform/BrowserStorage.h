#pragma once
// BrowserStorage: the browser build's persistent data folder, kept in the page's IndexedDB.
//
// The folder is an in-memory folder (emscripten's IDBFS) filled from IndexedDB before the app
// starts (Mount). Every rename into it or out of it and every removal in it (each atomic write
// ends in a rename: WriteFileAtomic, PartFile::Commit, WebRequest::downloadPath) starts a save of
// the folder to IndexedDB; saves do not overlap, and changes made during one are saved by the
// next. A save is one IndexedDB transaction: a tab closed during it keeps the folder as the
// previous save left it, so no partial file of a write is ever stored under its name. A save
// refused by the browser's storage quota is held as the folder's error (QuotaExceeded): the
// launcher treats it as a full disk (LoadHotDataDll, before the module runs).
//
// Only in the browser build (BrowserStorage.cpp). Main thread.

#include <functional>
#include <string>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API BrowserStorage {
 public:
  // Mounts the folder and fills it from IndexedDB; `ready` runs once that is done (with "" or the
  // reason the stored folder could not be read, which leaves it empty).
  static void Mount(const std::string& folder, std::function<void(const std::string& error)> ready);
  // Starts a save of the folder (the file system's changes start one by themselves).
  static void Save();
  // A save runs or waits to run.
  static bool Saving();
  // Why the latest save failed, "" when it succeeded or none ran yet.
  static std::string SaveError();
  // The latest save failed because the browser's storage quota is used up.
  static bool QuotaExceeded();
  // Saves that succeeded and failed since the page opened.
  static int Saves();
  static int FailedSaves();
};

}  // namespace Engine
