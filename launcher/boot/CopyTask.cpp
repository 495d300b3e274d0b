#include "launcher/boot/CopyTask.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/data/UrlEncode.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

using Engine::Log;

namespace {
// Already finished: awaiting it goes on at once while the frame's budget lasts, else next frame,
// so a long list of copies keeps the frames' pace.
struct Finished final : Engine::AsyncOperation {
  bool isDone() const override { return true; }
};

// The folder `folder` is the one the copy of `pathName` makes itself when it is missing.
bool IsParentOf(const std::string& folder, const std::string& pathName) {
  return pathName.size() > folder.size() && pathName.compare(0, folder.size(), folder) == 0 &&
         pathName[folder.size()] == '/' && pathName.find('/', folder.size() + 1) == std::string::npos;
}
}  // namespace

Engine::Routine CopyTask::CopyFile(PathAndName config, int32_t, int32_t) {
  // The file is copied by the kernel into a temporary file beside its place, then renamed into
  // place. A symbolic link anywhere in the entry's path is not followed: a package's files must
  // not reach outside it.
  const std::string& package = Engine::Platform::packageDataPath();
  const std::string& persistent = Engine::Platform::persistentDataPath();
  Engine::UniqueFd source = Engine::OpenBelowWithoutLinks(package, config.pathName);
  if (!source) {
    const int err = errno;
    const std::string path = PathUtil::Combine(package, config.pathName);
    const std::string reason = err == ELOOP ? "a symbolic link is not followed" : std::strerror(err);
    Log::Error("Cannot open file " + path + ": " + reason + "uri = " + FileUri(path));
  } else {
    try {
      if (!config.path.empty() && !IsParentOf(config.path, config.pathName))
        MakeSureFolderExists(PathUtil::Combine(persistent, config.path));
      Engine::CopyFileAtomic(source.get(), PathUtil::Combine(persistent, config.pathName), Engine::OwnerOnlyFile);
    } catch (const std::exception& e) {
      Log::Error(e.what());
    }
  }
  source.reset();
  Finished done;  // in the routine's frame: a wait past the budget refers to it until next frame
  co_await done;
}

void CopyTask::MakeSureFolderExists(const std::string& folderPath) {
  if (!std::filesystem::exists(folderPath)) Engine::CreateFolders(folderPath, Engine::OwnerOnlyFolder);
}

std::string CopyTask::FileUri(const std::string& path) { return "file://" + Engine::PathEncode(path); }

}  // namespace Orvane
