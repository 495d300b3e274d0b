#include "launcher/boot/CopyTask.h"

#include <filesystem>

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
    Engine::WriteFileAtomic(PathUtil::Combine(persistent, config.pathName), std::string_view(request->data()));
  } catch (const std::exception& e) {
    Log::Error(e.what());
  }
}

void CopyTask::MakeSureFolderExists(const std::string& folderPath) {
  if (!std::filesystem::exists(folderPath)) std::filesystem::create_directories(folderPath);
}

std::string CopyTask::FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace Orvane
