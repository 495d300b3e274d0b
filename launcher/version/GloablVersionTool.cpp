#include "launcher/version/GloablVersionTool.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/data/Csv.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/HttpTool.h"
#include "launcher/version/detail/ManifestReader.h"
#include "launcher/version/storage/detail/RowStore.h"

namespace Orvane {

std::shared_ptr<VersionInfo> GloablVersionTool::localVersionInfo;
std::shared_ptr<VersionInfo> GloablVersionTool::remoteVersionInfo;
std::function<void(std::shared_ptr<VersionInfo>)> GloablVersionTool::callBack;

namespace {

// NeedCopy and ReadStreamingAssetsVersion spell the file name out instead of using this constant,
// so a change of name has to reach them too.
constexpr std::string_view ManifestName = Orvane::ReleaseFormat::ManifestFile;

// Turns a missing manifest into an exception instead of a null dereference. The reference lasts
// only while something still owns that manifest, so don't hold it across another read.
VersionInfo& Local() {
  if (!GloablVersionTool::localVersionInfo)
    throw std::runtime_error("GloablVersionTool: no local manifest read yet");
  return *GloablVersionTool::localVersionInfo;
}

VersionInfo& Remote() {
  if (!GloablVersionTool::remoteVersionInfo)
    throw std::runtime_error("GloablVersionTool: no remote manifest read yet");
  return *GloablVersionTool::remoteVersionInfo;
}

// Whether `path` is an existing regular file; nullopt when looking failed.
std::optional<bool> HasFile(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Tested before ec because a missing path may set ec as well; the other order would report a
  // plain absence as a failed look. A folder of that name ends as false at the last line.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return std::nullopt;
  return status.type() == std::filesystem::file_type::regular;
}

}  // namespace

bool GloablVersionTool::NeedCopy() {
  try {
    const std::string& folder = Engine::Platform::persistentDataPath();
    auto config = HasFile(folder + "/config.bytes");
    // Tests the optional itself, a failed look; the next test reads the bool inside it. Either way
    // the answer is true, since copying again is the fallback.
    if (!config) return true;
    if (!*config) {
      Engine::Log::Info("config.bytes不存在，需要拷贝");
      return true;
    }
    auto versions = HasFile(folder + "/versions.csv");
    if (!versions) return true;
    if (!*versions) {
      Engine::Log::Info("versions.csv不存在，需要拷贝");
      return true;
    }
    return false;
  } catch (...) {
    return true;
  }
}

std::shared_ptr<VersionInfo> GloablVersionTool::ReadLocalVersion(const std::string& path) {
  std::string file = path + "/" + std::string(ManifestName);
  RowStore rows(file);  // the file is read straight into the storage its rows point into
  return ManifestReader::Read(rows, /*local=*/true, localVersionInfo, file);
}

std::shared_ptr<VersionInfo> GloablVersionTool::ToRemoteVersionInfo(std::string_view content) {
  RowStore rows(0, content);
  return ManifestReader::Read(rows, /*local=*/false, remoteVersionInfo, "");
}

std::shared_ptr<VersionInfo> GloablVersionTool::ParseVersionInfo(std::string_view content) {
  // The reader fills this local pointer in place of a static field, which keeps both shared
  // manifests unchanged even when a row fails.
  std::shared_ptr<VersionInfo> own;
  RowStore rows(0, content);
  return ManifestReader::Read(rows, /*local=*/true, own, "");
}

std::shared_ptr<VersionFileInfo> GloablVersionTool::CheckFileNeedDownLoad(
    std::string_view fileName) {
  VersionInfo& local = Local();
  return local.DiffFile(Remote(), fileName);
}

std::optional<VersionFileQueue> GloablVersionTool::GetNeedDownLoad(uint64_t& needDownLoadSize) {
  VersionInfo& local = Local();
  return local.Diff(Remote(), false, needDownLoadSize);
}

std::optional<VersionFileQueue> GloablVersionTool::GetGameNeedDownLoad(
    std::string_view gameName, uint64_t& needDownLoadSize) {
  // Comes before Local(), so without a remote manifest the result is nullopt even if the local one
  // is missing too; with a remote but no local, Local() throws.
  if (!remoteVersionInfo) return std::nullopt;
  return Local().DiffGame(*remoteVersionInfo, gameName, needDownLoadSize);
}

std::optional<VersionFileQueue> GloablVersionTool::GetNeedDownLoadWebgl(
    uint64_t& needDownLoadSize) {
  VersionInfo& local = Local();
  return local.DiffAll(Remote(), needDownLoadSize);
}

void GloablVersionTool::UpdateLocalVersion(std::shared_ptr<VersionFileInfo> curVFInfo) {
  VersionInfo& local = Local();
  // Memory changes before the disk: if the write throws, the row is already in the local manifest
  // but not in the stored file. Each call writes the full manifest, so 100 recorded files mean 100
  // full writes.
  local.UpdateVersionFileInfo(std::move(curVFInfo));
  Engine::CsvWriteFile(Engine::Platform::persistentDataPath() + "/" + std::string(ManifestName),
                       local.CreateCsvFile(), Engine::OwnerOnlyFile);
}

void GloablVersionTool::ReadStreamingAssetsVersion(std::function<void(std::shared_ptr<VersionInfo>)> _callBack) {
  // There is one slot, filled before the request so the success handler finds it. A second call
  // before the first answer replaces the receiver for both answers.
  callBack = std::move(_callBack);
  std::string url = Engine::Platform::packageDataPath() + "/versions.csv";
  Engine::Log::Info("ReadStreamingAssetsVersion url = " + url);
  HttpTool::Instance()->HttpGet(url, &GloablVersionTool::OnReadWebglVersionInfoSuccess,
                                &GloablVersionTool::OnReadWebglVersionInfoFail);
}

void GloablVersionTool::OnReadWebglVersionInfoSuccess(int32_t, const std::string& content) {
  try {
    // Text without a first line gives null here, which clears the remote field, and the receiver
    // is then called with null.
    remoteVersionInfo = ToRemoteVersionInfo(content);
    // An exception thrown by the receiver ends in the catch below too, with remoteVersionInfo
    // already set.
    if (callBack) callBack(remoteVersionInfo);
  } catch (const std::exception&) {
    Engine::Log::Error("OnReadWebglVersionInfoSuccess try catch");
  }
}

void GloablVersionTool::OnReadWebglVersionInfoFail(int32_t, const std::string&) {
  Engine::Log::Error("OnReadWebglVersionInfoFail");
}

std::shared_ptr<VersionFileInfo> GloablVersionTool::GetRemoreVersionFileInfo(
    std::string_view fileName) {
  // Null means the row is absent; an absent remote manifest throws instead.
  return Remote().GetVersionFileInfo(fileName);
}

int64_t GloablVersionTool::GetTimeRandom() {
  using namespace std::chrono;
  // The cast drops the fraction, so 1000.9 seconds gives 1000. The system clock can be set back,
  // so later calls may return smaller values.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace Orvane
