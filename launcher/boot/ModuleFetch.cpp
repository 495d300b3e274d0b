#include "launcher/boot/ModuleFetch.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "engine/bundle/AssetBundleRequest.h"
#include "engine/data/Digest.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Log.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/boot/UpdateCheck.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/util/FileTool.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

namespace Format = ReleaseFormat;
using Engine::Log;

namespace {

bool Failed(const Engine::AssetBundleRequest& r) { return r.isNetworkError() || r.isHttpError() || r.isBundleError(); }
bool Failed(const Engine::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

}  // namespace

void ModuleFetch::KeepOpen(std::shared_ptr<Engine::AssetBundle> bundle) {
  static std::vector<std::shared_ptr<Engine::AssetBundle>> bundles;
  bundles.push_back(std::move(bundle));
}

int32_t ModuleFetch::DownloadTimeout(uint64_t size) {
  const uint64_t limit = std::numeric_limits<int32_t>::max();
  const uint64_t atSlowestRate = size / DownloadSlowestRate + (size % DownloadSlowestRate != 0);
  return static_cast<int32_t>(std::min(limit, DownloadFloorSeconds + std::min(atSlowestRate, limit)));
}

Engine::Routine ModuleFetch::Download(std::shared_ptr<VersionFileInfo> row, std::string platformPath,
                                      std::function<void()> done) {
  const std::string version = row->version.empty() ? launcher_.latestVersion : row->version.str();
  const std::string address = PathUtil::Combine(platformPath, Format::VersionFile(version, row->path));
  bool stored = false;
  if (!row->version.empty() && !UpdateCheck::SafeVersionText(row->version)) {
    Log::Error(std::string(Format::ModuleBundle) + ": refused row version \"" + Printable(row->version) + "\"");
  } else {
    auto request = Engine::WebRequest::Get(address);
    // A larger transfer is stopped. A limit of 0 would mean none: a row of size 0 lets one byte
    // through, which the size check then refuses.
    request->maxBytes = std::max<uint64_t>(row->size, 1);
    request->timeout = DownloadTimeout(row->size);
    HttpTool::Instance()->LimitStalls(*request);
    co_await request->Send();
    if (Failed(*request)) {
      Log::Info(Printable(row->path) + "重试下载");
    } else {
      const std::string& received = request->data();
      const std::string md5 = Engine::Digest::Md5Hex(std::string_view(received));
      std::vector<uint8_t> bytes(received.begin(), received.end());
      auto opened = received.size() == row->size && md5 == row->md5
                        ? Engine::AssetBundle::LoadFromMemory(bytes)
                        : Engine::Result<std::shared_ptr<Engine::AssetBundle>>::Fail(
                              "size " + std::to_string(received.size()) + " and MD5 " + md5 +
                              " do not match the manifest row (" + std::to_string(row->size) + ", " + row->md5 + ")");
      std::optional<Engine::TextAsset> image = opened ? (*opened)->LoadTextAsset(Format::ModuleAsset) : std::nullopt;
      if (!image) {
        Log::Error(Printable(std::string(Format::ModuleBundle) + " from " + Engine::AddressForLog(address) + " refused: " +
                             (opened ? std::string("the bundle holds no ") + Format::ModuleAsset : opened.error)));
        // A refused download is a failed one.
        Log::Info(Printable(row->path) + "重试下载");
      } else {
        Log::Info("hotdll  size:" + std::to_string(image->bytes.size()));
        try {
          // The bundle is stored as received (what the row's MD5 describes), so the next start
          // opens it as the local module.
          FileTool::SaveFile(bytes, PathUtil::SavePath(), row->path.str());
          LoadHotDataDll::s_assetDatas()[Format::ModuleBundle] = std::move(image->bytes);
          KeepOpen(*opened);
          stored = true;
        } catch (const std::exception& e) {
          Log::Error(std::string(Format::ModuleBundle) + " could not be stored: " + e.what());
        }
      }
    }
  }
  if (!stored) {
    // The download failed: the local module takes its place.
    co_await Local(std::move(done));
    co_return;
  }
  co_await MetadataBundles();
  if (done) done();
}

Engine::Routine ModuleFetch::Local(std::function<void()> done) {
  auto request = Engine::AssetBundleRequest::Get(launcher_.GetWebRequestPath(launcher_.hotUpdateDllName));
  co_await request->Send();
  if (!Failed(*request)) {
    std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
    if (auto image = bundle->LoadTextAsset(Format::ModuleAsset)) {
      LoadHotDataDll::s_assetDatas()[Format::ModuleBundle] = std::move(image->bytes);
      KeepOpen(bundle);
    }
  }
  co_await MetadataBundles();
  if (done) done();
}

Engine::Routine ModuleFetch::MetadataBundles() {
  for (const Format::MetadataImage& entry : Format::MetadataImages) {
    auto request = Engine::AssetBundleRequest::Get(launcher_.GetWebRequestPath(entry.bundle));
    co_await request->Send();
    if (Failed(*request)) {
      Log::Info(request->error());
      continue;
    }
    std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
    if (auto asset = bundle->LoadTextAsset(entry.image)) LoadHotDataDll::s_assetDatas()[entry.image] = std::move(asset->bytes);
    KeepOpen(bundle);
  }
}

}  // namespace Orvane
