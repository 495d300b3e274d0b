#include "launcher/version/GloablVersionTool.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/data/ByteScan.h"
#include "engine/data/Csv.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/storage/RowStore.h"

namespace Orvane {

std::shared_ptr<VersionInfo> GloablVersionTool::localVersionInfo;
std::shared_ptr<VersionInfo> GloablVersionTool::remoteVersionInfo;
std::function<void(std::shared_ptr<VersionInfo>)> GloablVersionTool::callBack;

namespace {

constexpr std::string_view ManifestName = Orvane::ReleaseFormat::ManifestFile;

std::runtime_error RowError(size_t line, const std::string& what) {
  return std::runtime_error(std::string(ManifestName) + " line " + std::to_string(line) + ": " +
                            what);
}

// Plain decimal digits only: no sign, no blanks, no exponent, at most 2^64 - 1 (leading zeros
// are digits too). from_chars takes no blank or '+' and, for an unsigned type, no '-'; all of
// the text must be digits.
bool ParseSize(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  uint64_t v = 0;
  auto [stop, error] = std::from_chars(text.data(), end, v, 10);
  if (error != std::errc() || stop != end) return false;
  value = v;
  return true;
}

// About how many rows the text holds, from the line feeds of its first 64 KiB (a guess that is
// short only makes the list grow once more).
size_t EstimateRows(std::string_view text) {
  constexpr size_t Sample = 64 << 10;
  if (text.size() <= Sample) return Engine::CountByte(text.data(), text.data() + text.size(), '\n') + 1;
  size_t feeds = Engine::CountByte(text.data(), text.data() + Sample, '\n');
  return static_cast<size_t>(static_cast<double>(feeds) * 1.05 * static_cast<double>(text.size()) /
                             static_cast<double>(Sample)) + 64;
}

// Reads the manifest text that `rows` holds into a new manifest stored in `field`; `local`
// decides the version of a three-field row. Absent (and `field` untouched) when there is no
// first record.
std::shared_ptr<VersionInfo> ReadManifest(RowStore& rows, bool local,
                                          std::shared_ptr<VersionInfo>& field,
                                          std::string_view source) {
  // The rows are read from the store's text, which their texts then point into.
  const size_t lines = EstimateRows(rows.text());
  rows.ExpectRows(lines);
  Engine::CsvReader reader(rows.text());
  std::vector<std::string_view> fields;
  if (!reader.Next(fields)) {
    Engine::Log::Info("VersionFile - incorrect format. " + std::string(source));
    return nullptr;
  }
  auto manifest = std::make_shared<VersionInfo>();
  field = manifest;
  manifest->version.assign(fields[0]);
  manifest->infoList.reserve(lines);
  // A list of a million rows is 16 MB: some 4,000 page faults in small pages.
  Engine::PreferHugePages(manifest->infoList.data(),
                          manifest->infoList.capacity() * sizeof(manifest->infoList[0]));
  if (!local) Engine::Log::Info("remoteVersion = " + Printable(manifest->version));

  const std::string_view rowDefault = local ? std::string_view(manifest->version) : std::string_view();
  while (reader.Next(fields)) {
    if (fields.size() < 3)
      throw RowError(reader.lineNumber(), "a row needs path, md5 and size, found " +
                                              std::to_string(fields.size()) + " field(s)");
    uint64_t size = 0;
    if (!ParseSize(fields[2], size))
      throw RowError(reader.lineNumber(), "size \"" + std::string(fields[2]) +
                                              "\" is not an unsigned 64-bit decimal number");
    if (!PathUtil::IsSafeRelativePath(fields[0])) {
      // A row must name a place inside the data folder; others are left out of the manifest.
      Engine::Log::Error(std::string(ManifestName) + " line " + std::to_string(reader.lineNumber()) +
                         ": refused row path \"" + Printable(fields[0]) +
                         "\" (it must be relative, without \".\" or \"..\" parts, empty parts, backslashes or NUL)");
      continue;
    }
    manifest->AddFileInfo(
        rows.Make(fields[0], fields[1], size, fields.size() >= 4 ? fields[3] : rowDefault));
  }
  return manifest;
}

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
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return std::nullopt;
  return status.type() == std::filesystem::file_type::regular;
}

}  // namespace

bool GloablVersionTool::NeedCopy() {
  try {
    const std::string& folder = Engine::Platform::persistentDataPath();
    auto config = HasFile(folder + "/config.bytes");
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
  return ReadManifest(rows, /*local=*/true, localVersionInfo, file);
}

std::shared_ptr<VersionInfo> GloablVersionTool::ToRemoteVersionInfo(std::string_view content) {
  RowStore rows(0, content);
  return ReadManifest(rows, /*local=*/false, remoteVersionInfo, "");
}

std::shared_ptr<VersionInfo> GloablVersionTool::ParseVersionInfo(std::string_view content) {
  std::shared_ptr<VersionInfo> own;
  RowStore rows(0, content);
  return ReadManifest(rows, /*local=*/true, own, "");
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
  local.UpdateVersionFileInfo(std::move(curVFInfo));
  Engine::CsvWriteFile(Engine::Platform::persistentDataPath() + "/" + std::string(ManifestName),
                       local.CreateCsvFile(), Engine::OwnerOnlyFile);
}

void GloablVersionTool::ReadStreamingAssetsVersion(std::function<void(std::shared_ptr<VersionInfo>)> _callBack) {
  callBack = std::move(_callBack);
  std::string url = Engine::Platform::packageDataPath() + "/versions.csv";
  Engine::Log::Info("ReadStreamingAssetsVersion url = " + url);
  HttpTool::Instance()->HttpGet(url, &GloablVersionTool::OnReadWebglVersionInfoSuccess,
                                &GloablVersionTool::OnReadWebglVersionInfoFail);
}

void GloablVersionTool::OnReadWebglVersionInfoSuccess(int32_t, const std::string& content) {
  try {
    remoteVersionInfo = ToRemoteVersionInfo(content);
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
  return Remote().GetVersionFileInfo(fileName);
}

int64_t GloablVersionTool::GetTimeRandom() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace Orvane
