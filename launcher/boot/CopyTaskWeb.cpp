// The first-start copy in the browser build: the package data folder is the files beside the
// page, read over HTTP, so each missing entry is fetched from there (a few at a time, as the
// browser keeps several connections) and stored in the persistent data folder through
// WebRequest::downloadPath, which writes it to a temporary file and renames it into place once
// whole: a copy cut off leaves nothing under the entry's name, and the rename starts a save of
// the folder to IndexedDB (BrowserStorage). A regular file already at the entry's place is left
// as it is. The desktop's copy is CopyTask.cpp.
#ifdef __EMSCRIPTEN__

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/data/UrlEncode.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/detail/CopyTask.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

using Engine::Log;

namespace {

constexpr size_t InFlight = 6;  // copies fetched at once

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts the copy of `entry`; none (with its line logged) when it cannot start or is not needed.
std::unique_ptr<Engine::WebRequest> StartCopy(const PathAndName& entry) {
  const std::string persistent = Engine::Platform::persistentDataPath();
  const std::string target = PathUtil::Combine(persistent, entry.pathName);
  if (IsRegularFile(target)) return nullptr;
  try {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    if (!entry.path.empty()) CopyTask::MakeSureFolderExists(PathUtil::Combine(persistent, entry.path));
    CopyTask::MakeSureFolderExists(folder);
  } catch (const std::exception& e) {
    Log::Error(e.what());
  }
  auto request = Engine::WebRequest::Get(PathUtil::Combine(Engine::Platform::packageDataPath(), entry.pathName));
  request->downloadPath = target;
  request->Send();
  return request;
}

void Report(const Engine::WebRequest& request) {
  if (request.isNetworkError() || request.isHttpError()) Log::Error(request.error() + "uri = " + request.url());
}

}  // namespace

Engine::Routine CopyTask::CopyFile(PathAndName config, int32_t, int32_t) {
  std::unique_ptr<Engine::WebRequest> request = StartCopy(config);
  if (!request) co_return;
  co_await *request;
  Report(*request);
}

Engine::Routine CopyTask::CopyMissing(std::vector<PathAndName> entries) {
  std::deque<std::unique_ptr<Engine::WebRequest>> running;
  size_t next = 0;
  while (next < entries.size() || !running.empty()) {
    while (next < entries.size() && running.size() < InFlight)
      if (auto request = StartCopy(entries[next++])) running.push_back(std::move(request));
    if (running.empty()) continue;
    // In list order: the log reads as the list does.
    co_await *running.front();
    Report(*running.front());
    running.pop_front();
  }
}

void CopyTask::MakeSureFolderExists(const std::string& folderPath) {
  if (!std::filesystem::exists(folderPath)) Engine::CreateFolders(folderPath, Engine::OwnerOnlyFolder);
}

// The package data folder is the page's folder address: its files are read there.
std::string CopyTask::PackageFileAddress(const std::string& name) {
  return PathUtil::Combine(Engine::Platform::packageDataPath(), name);
}

// An address stays as it is; a local path gets its "file://" form.
std::string CopyTask::FileUri(const std::string& path) {
  if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) return path;
  return "file://" + Engine::PathEncode(path);
}

}  // namespace Orvane

#endif  // __EMSCRIPTEN__
