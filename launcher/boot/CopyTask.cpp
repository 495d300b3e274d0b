#include "launcher/boot/CopyTask.h"

#include <filesystem>

#include "engine/data/UrlEncode.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

using Engine::Log;

Engine::Routine CopyTask::CopyFile(PathAndName config, int32_t, int32_t) {
  const std::string uri = FileUri(PathUtil::Combine(Engine::Platform::packageDataPath(), config.pathName));
  auto request = Engine::WebRequest::Get(uri);
  co_await request->Send();
  if (request->isNetworkError() || request->isHttpError()) {
    Log::Error(request->error() + "uri = " + uri);
    co_return;
  }
  const std::string& persistent = Engine::Platform::persistentDataPath();
  if (!config.path.empty()) {
    try {
      MakeSureFolderExists(PathUtil::Combine(persistent, config.path));
    } catch (const std::exception& e) {
      Log::Error(e.what());
    }
  }
  try {
    Engine::WriteFileAtomic(PathUtil::Combine(persistent, config.pathName), std::string_view(request->data()),
                            /*flush=*/false, Engine::OwnerOnlyFile);
  } catch (const std::exception& e) {
    Log::Error(e.what());
  }
}

void CopyTask::MakeSureFolderExists(const std::string& folderPath) {
  if (!std::filesystem::exists(folderPath)) Engine::CreateFolders(folderPath, Engine::OwnerOnlyFolder);
}

std::string CopyTask::FileUri(const std::string& path) { return "file://" + Engine::PathEncode(path); }

}  // namespace Orvane
