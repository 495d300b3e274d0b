#include "launcher/boot/LoadHotDataDll.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/code/MetadataRuntime.h"
#include "engine/code/Module.h"
#include "engine/code/ModuleLoader.h"
#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"
#include "engine/bundle/AssetBundleRequest.h"
#include "engine/net/WebRequest.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Screen.h"
#include "launcher/boot/CopyTask.h"
#include "launcher/boot/LaunchReport.h"
#include "launcher/config/PathAndName.h"
#include "launcher/net/HttpTool.h"
#include "launcher/util/FileTool.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"

using Engine::Log;
using Engine::Platform;
using Engine::Ref;
using Orvane::GloablVersionTool;
using Orvane::HttpTool;
using Orvane::PathUtil;

ORVANE_REGISTER_COMPONENT(LoadHotDataDll);

namespace {

constexpr const char* ModuleAsset = "HotUpdate.dll";
constexpr const char* ModuleName = "HotUpdate";

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool Failed(const Engine::AssetBundleRequest& r) { return r.isNetworkError() || r.isHttpError() || r.isBundleError(); }
bool Failed(const Engine::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

// A version from the server names a folder on it: one plain path part, nothing that could lead
// the address elsewhere.
bool SafeVersionText(std::string_view v) {
  return v.find('/') == std::string_view::npos && PathUtil::IsSafeRelativePath(v);
}

void RemoveAll(std::string& text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
}

// Bundles opened for code images stay open for the life of the app.
std::vector<std::shared_ptr<Engine::AssetBundle>>& OpenCodeBundles() {
  static std::vector<std::shared_ptr<Engine::AssetBundle>> bundles;
  return bundles;
}

double Now() { return Engine::Time::realtimeSinceStartup(); }
double launchStartedAt = 0;

}  // namespace

std::map<std::string, std::vector<uint8_t>>& LoadHotDataDll::s_assetDatas() {
  static std::map<std::string, std::vector<uint8_t>> datas;
  return datas;
}

const std::vector<std::pair<std::string, std::string>>& LoadHotDataDll::AOTMetaAssemblyFiles() {
  static const std::vector<std::pair<std::string, std::string>> files{
      {"mscorlib.dll", "mscorlibdll"}, {"System.dll", "systemdll"}, {"System.Core.dll", "systemcoredll"}};
  return files;
}

// ---------------------------------------------------------------- launch

void LoadHotDataDll::Start() {
  LaunchReport::Get().launcherPresent = true;
  StartCoroutine(LaunchStart());
}

Engine::Routine LoadHotDataDll::LaunchStart() {
  launchStartedAt = Now();
  if (uiloadingPath.empty()) uiloadingPath = "uiinit";
  using Engine::Screen;
  Screen::orientation(Engine::ScreenOrientation::Portrait);
  Screen::autorotateToPortrait(false);
  Screen::autorotateToPortraitUpsideDown(false);
  Screen::autorotateToLandscapeRight(true);
  Screen::autorotateToLandscapeLeft(true);
  if (scaler) {
    scaler->screenMatchMode = Engine::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
    scaler->matchWidthOrHeight = 0;
  }
  StartCoroutine(ReadConfig());
  StartCoroutine(ShowGameStart());
  co_await Engine::WaitUntil{[this] { return appConfig != nullptr; }};
  GetInitInfo();
  StartCoroutine(InitGameSycn());
}

Engine::Routine LoadHotDataDll::ReadConfig() {
  const std::string persistentConfig = Platform::persistentDataPath() + "/config.bytes";
  const std::string source = FileExists(persistentConfig) ? Orvane::CopyTask::FileUri(persistentConfig)
                                                          : Platform::packageDataPath() + "/config.bytes";
  auto request = Engine::WebRequest::Get(source);
  co_await request->Send();
  while (!request->isDone()) co_await Engine::NextFrame{};
  std::string why;
  auto parsed = Engine::FromJson<AppConfig>(request->text(), &why);
  if (!parsed) {
    Log::Error("error json");
    // A parse error quotes the text it stopped in ("; last read: '...'"), and config.bytes holds
    // tokens: only the position and the reason are logged.
    if (size_t quoted = why.find("; last read:"); quoted != std::string::npos) why.erase(quoted);
    Log::Info("config.bytes (" + source + "): " + (Failed(*request) ? request->error() : why));
    LaunchReport::Fail("config.bytes could not be read (" + source + ")");
  } else {
    appConfig = std::make_shared<AppConfig>(std::move(*parsed));
    UpdateConFigData(appConfig);
    if (appConfig->allowUnsignedUpdates)
      Log::Warning("config.bytes allows unsigned updates: manifests are not checked (development servers only)");
  }
  co_await Engine::NextFrame{};
}

void LoadHotDataDll::UpdateConFigData(std::shared_ptr<AppConfig> config) {
  if (!config) return;
  appConfig = config;
  channel = config->channel;
  resVersion = config->version;
  GameParam = config->gameParam;
  connectServer = config->connectServer;
  openLog = config->openLog;
  adJustToken = config->adJustToken;
  isAdJustSandBox = config->isAdJustSandBox;
  appsFlyerKey = config->appsFlyerKey;
  remoteUrl = config->updateUrl;
  remoteUrls = config->updateUrls;
  if (!remoteUrls.empty()) remoteUrl = "";
  appVersionUrl = config->appVersionUrl;
}

Engine::Routine LoadHotDataDll::ShowGameStart() {
  const std::string bundlePath = PathUtil::Combine(Platform::packageDataPath(), "uigamestart");
  auto request = Engine::AssetBundleRequest::Get(bundlePath);
  co_await request->Send();
  if (request->isNetworkError() || request->isHttpError()) {
    Log::Error(bundlePath);
    co_return;
  }
  std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
  if (!bundle) {
    Log::Error(bundlePath + ": " + request->error());
    co_return;
  }
  std::shared_ptr<Engine::Template> screen = bundle->LoadTemplate("uigamestart");
  auto made = screen ? screen->Instantiate() : Engine::Result<Ref<Engine::GameObject>>::Fail("no template uigamestart");
  if (!made || !*made) {
    Log::Error(bundlePath + ": " + made.error);
    bundle->Unload(false);
    co_return;
  }
  Engine::GameObject& instance = **made;
  uiGameStart = &instance;
  std::string name = instance.name();
  RemoveAll(name, "(Clone)");
  instance.name(name);
  Engine::Transform& t = instance.transform();
  if (scaler) t.SetParent(&scaler->transform());
  t.localPosition(Engine::Vector3::zero());
  t.localScale(Engine::Vector3::one());
  if (auto* rect = dynamic_cast<Engine::RectTransform*>(&t)) {
    rect->anchorMax({1, 1});
    rect->anchorMin({0, 0});
    rect->anchoredPosition({0, 0});
    rect->offsetMax({0, 0});
    rect->offsetMin({0, 0});
  }
  t.localScale(Engine::Vector3::one());
  bundle->Unload(false);
}

// ---------------------------------------------------------------- start-up document

void LoadHotDataDll::GetInitInfo() {
  if (!appConfig) return;
  const std::vector<std::string>& urls = appConfig->updateUrls;
  if (urls.empty()) {
    Log::Error("GetInitInfo: config.bytes names no \"updateUrls\" entry, so no start-up document is requested");
    return;
  }
  if (checkIndex >= static_cast<int32_t>(urls.size())) checkIndex = 0;
  const std::string url = urls[static_cast<size_t>(checkIndex)];
  updateUrl = url;
  remoteUrl = appConfig->updateUrl;
  remoteUrls = appConfig->updateUrls;
  resVersion = appConfig->version;
  if (!remoteUrls.empty()) remoteUrl = "";
  const std::string address = GetRemotePlatformPath(url) + "/init" + "/config.txt?time=" + std::to_string(GetTimeRandom());
  Log::Info("GetInitInfo:" + address);
  Ref<LoadHotDataDll> self(this);
  HttpTool::Instance()->HttpGet(
      address,
      [self](int32_t, const std::string& content) {
        if (!self) return;
        Log::Info(content);
        if (auto info = Engine::FromJson<InitConfig>(content)) self->initInfo = std::make_shared<InitConfig>(std::move(*info));
      },
      [self](int32_t, const std::string& error) {
        if (!self) return;
        self->checkIndex++;
        Log::Info("retry GetInitInfo error = " + error);
        self->StartCoroutine(self->Retry());
      });
}

Engine::Routine LoadHotDataDll::Retry() {
  co_await Engine::WaitForSeconds{0.1f};
  GetInitInfo();
}

std::string LoadHotDataDll::GetRemotePlatformPath(const std::string& url) const {
  return (url.empty() ? remoteUrl : url) + "/version/" + PathUtil::GetPlatformName().value_or("");
}

int64_t LoadHotDataDll::GetTimeRandom() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- update check

namespace {
void ReadLocalManifest(std::shared_ptr<Orvane::VersionInfo>& into) {
  const std::string& folder = Platform::persistentDataPath();
  try {
    if (auto manifest = GloablVersionTool::ReadLocalVersion(folder)) {
      into = manifest;
      return;
    }
    Log::Error("local manifest " + folder + "/versions.csv is empty; taken as an empty manifest");
  } catch (const std::exception& e) {
    Log::Error(std::string("local manifest unreadable, taken as an empty manifest: ") + e.what());
  }
  into = std::make_shared<Orvane::VersionInfo>();
  GloablVersionTool::localVersionInfo = into;
}
}  // namespace

void LoadHotDataDll::StartCheckUpdate() {
  curHttpRetryCount = 0;  // one retry budget per check
  if (!localVersionInfo) ReadLocalManifest(localVersionInfo);
  std::string base = remoteUrl;
  if (!remoteUrls.empty()) {
    if (checkValidRmoveUrlIndex < 0 || checkValidRmoveUrlIndex >= static_cast<int32_t>(remoteUrls.size()))
      checkValidRmoveUrlIndex = 0;
    base = remoteUrls[static_cast<size_t>(checkValidRmoveUrlIndex)];
  }
  RequestRemoteVersion(base);
}

void LoadHotDataDll::RequestRemoteVersion(const std::string& _url) {
  const std::string address = GetRemotePlatformPath(_url) + "/version.txt?time=" + std::to_string(GetTimeRandom());
  Log::Info("RequestRemoteVersion:" + address);
  Get(address, &LoadHotDataDll::OnRequestVersionSuccess, &LoadHotDataDll::OnRequestVersionFail);
}

void LoadHotDataDll::OnRequestVersionSuccess(int32_t id, const std::string& content) {
  try {
    std::string why;
    auto list = Engine::FromJson<std::vector<ChannelVersion>>(content, &why);
    if (!list) throw std::runtime_error("version.txt: " + why);
    if (list->empty()) throw std::runtime_error("version.txt: the version list is empty");
    if (!remoteUrls.empty() && checkValidRmoveUrlIndex >= 0 &&
        checkValidRmoveUrlIndex < static_cast<int32_t>(remoteUrls.size()))
      remoteUrl = remoteUrls[static_cast<size_t>(checkValidRmoveUrlIndex)];
    // The server that answered serves the rest of this check. remoteUrl is published state that
    // each start-up document attempt sets back from the configuration, so it cannot be relied on.
    checkServer_ = remoteUrl;
    std::string chosen = latestVersion;
    for (const ChannelVersion& entry : *list) {
      if (entry.channel == channel && entry.version != chosen) {
        chosen = entry.version;
        break;
      }
    }
    if (chosen.empty()) chosen = list->back().version;
    // An empty version is skipped by the join: the manifest beside the version list.
    if (!chosen.empty() && !SafeVersionText(chosen))
      throw std::runtime_error("version.txt: refused version \"" + chosen + "\"");
    latestVersion = chosen;
    if (!localVersionInfo) ReadLocalManifest(localVersionInfo);
    RequestRemoteVersionInfo();
  } catch (const std::exception& e) {
    Log::Info(e.what());
    OnRequestVersionFail(id, e.what());
  }
}

void LoadHotDataDll::OnRequestVersionFail(int32_t, const std::string&) {
  try {
    if (!remoteUrls.empty()) {
      if (checkValidRmoveUrlIndex < static_cast<int32_t>(remoteUrls.size()) - 1) {
        ++checkValidRmoveUrlIndex;
        StartCoroutine(RetryGetRemoveVersion(remoteUrls[static_cast<size_t>(checkValidRmoveUrlIndex)]));
      } else {
        StartCoroutine(StartLoadLocalDll(LoadHotDllLater()));
      }
      return;
    }
    if (curHttpRetryCount < HttpRetryCount) {
      ++curHttpRetryCount;
      StartCoroutine(RetryGetRemoveVersion(remoteUrl));
    } else {
      UpdateRequestCallBack(false, "", 0, EUpdateError::NetError);
    }
  } catch (const std::exception&) {
    Log::Error("OnRequestVersionFail json error");
    UpdateRequestCallBack(false, "", 0, EUpdateError::JosonError);
  }
}

Engine::Routine LoadHotDataDll::RetryGetRemoveVersion(std::string url) {
  co_await Engine::WaitForSeconds{retryHttpCD};
  RequestRemoteVersion(url);
}

void LoadHotDataDll::RequestRemoteVersionInfo() {
  const std::string folder = PathUtil::Combine(GetRemotePlatformPath(checkServer_), latestVersion);
  const std::string address = PathUtil::Combine(folder, "versions.csv") + "?time = " + std::to_string(GetTimeRandom());
  Log::Info("getremoteVersionInfo:" + address);
  Get(address, &LoadHotDataDll::OnRequestVersionInfoSuccess, &LoadHotDataDll::OnRequestVersionInfoFail);
}

void LoadHotDataDll::Get(const std::string& address, Answer onContent, Answer onError) {
  // The callbacks hold the launcher by Ref: a launcher destroyed meanwhile is not called.
  Ref<LoadHotDataDll> self(this);
  HttpTool::Instance()->HttpGet(
      address, [self, onContent](int32_t id, const std::string& c) { if (self) (self.Get()->*onContent)(id, c); },
      [self, onError](int32_t id, const std::string& c) { if (self) (self.Get()->*onError)(id, c); });
}

std::function<void()> LoadHotDataDll::LoadHotDllLater() {
  Ref<LoadHotDataDll> self(this);
  return [self] { if (self) self->LoadHotDll(); };
}

void LoadHotDataDll::OnRequestVersionInfoSuccess(int32_t id, const std::string& content) {
  if (appConfig && appConfig->allowUnsignedUpdates) {
    UseManifest(content);
    return;
  }
  // The manifest is trusted only with a valid signature of its exact bytes.
  const std::string folder = PathUtil::Combine(GetRemotePlatformPath(checkServer_), latestVersion);
  const std::string address = PathUtil::Combine(folder, "versions.csv.sig") + "?time=" + std::to_string(GetTimeRandom());
  Ref<LoadHotDataDll> self(this);
  HttpTool::Instance()->HttpGet(
      address,
      [self, id, content](int32_t, const std::string& signature) {
        if (!self) return;
        const std::string key = self->appConfig ? self->appConfig->releaseKey : "";
        auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size());
        // The signature file's surrounding white space (a line end) is ignored by the decoding.
        if (key.empty() || !Engine::VerifyEd25519(key, bytes, signature)) {
          Log::Error(std::string("versions.csv of ") + self->latestVersion +
                     (key.empty() ? ": no releaseKey in config.bytes to check its signature; refused"
                                  : ": bad signature; refused"));
          self->OnRequestVersionInfoFail(id, "bad manifest signature");
          return;
        }
        self->UseManifest(content);
      },
      [self, id](int32_t, const std::string& error) {
        if (!self) return;
        Log::Error("versions.csv.sig of " + self->latestVersion + " could not be fetched (" + error + "); manifest refused");
        self->OnRequestVersionInfoFail(id, error);
      });
}

void LoadHotDataDll::UseManifest(const std::string& content) {
  try {
    auto manifest = GloablVersionTool::ToRemoteVersionInfo(content);
    if (!manifest) throw std::runtime_error("versions.csv of " + latestVersion + " holds no manifest");
    remoteVersionInfo = manifest;
    dllVersionFileInfo = GloablVersionTool::CheckFileNeedDownLoad(hotUpdateDllName);
  } catch (const std::exception& e) {
    Log::Error(std::string("remote manifest unreadable: ") + e.what());
    OnRequestVersionInfoFail(0, e.what());
    return;
  }
  UpdateRequestCallBack(dllVersionFileInfo != nullptr, latestVersion, 0, EUpdateError::None);
}

void LoadHotDataDll::OnRequestVersionInfoFail(int32_t, const std::string&) {
  try {
    if (curHttpRetryCount >= HttpRetryCount) {
      UpdateRequestCallBack(false, "", 0, EUpdateError::NetError);
      return;
    }
    ++curHttpRetryCount;
    StartCoroutine(RetryGetRemoveVersion(checkServer_));
  } catch (const std::exception&) {
    Log::Error("OnRequestVersionInfoFail  json error");
    UpdateRequestCallBack(false, "", 0, EUpdateError::JosonError);
  }
}

void LoadHotDataDll::UpdateRequestCallBack(bool isNeedUpdate, const std::string&, uint64_t, EUpdateError) {
  if (isNeedUpdate) StartCoroutine(StartDownLoadDll(LoadHotDllLater()));
  else StartCoroutine(StartLoadLocalDll(LoadHotDllLater()));
}

// ---------------------------------------------------------------- first-start copy

Engine::Routine LoadHotDataDll::InitGameSycn() {
  co_await InitFirstStartGameData();
  StartCheckUpdate();
}

Engine::Routine LoadHotDataDll::InitFirstStartGameData() {
  const std::string source =
      Orvane::CopyTask::FileUri(PathUtil::Combine(Platform::packageDataPath(), "FileInfos.txt"));
  auto request = Engine::WebRequest::Get(source);
  co_await request->Send();
  if (Failed(*request)) co_return;
  std::string why;
  auto list = Engine::FromJson<std::vector<Orvane::PathAndName>>(request->text(), &why);
  if (!list) {
    Log::Error("FileInfos.txt: " + why);
    co_return;
  }
  const std::string& persistent = Platform::persistentDataPath();
  const int32_t count = static_cast<int32_t>(list->size());
  for (int32_t index = 0; index < count; ++index) {
    const Orvane::PathAndName& entry = (*list)[static_cast<size_t>(index)];
    if (!PathUtil::IsSafeRelativePath(entry.pathName) ||
        (!entry.path.empty() && !PathUtil::IsSafeRelativePath(entry.path))) {
      Log::Error("FileInfos.txt: refused entry \"" + entry.pathName +
                 "\" (paths must be relative, without \"..\", empty parts, backslashes or NUL)");
      continue;
    }
    if (FileExists(persistent + "/" + entry.pathName)) continue;
    Orvane::CopyTask task;
    co_await task.CopyFile(entry, index, count);
  }
  co_await Engine::NextFrame{};
}

// ---------------------------------------------------------------- module loading

std::string LoadHotDataDll::GetWebRequestPath(const std::string& asset) const {
  const std::string persistent = Platform::persistentDataPath() + "/" + asset;
  if (FileExists(persistent)) return Orvane::CopyTask::FileUri(persistent);
  return Platform::packageDataPath() + "/" + asset;
}

Engine::Routine LoadHotDataDll::StartDownLoadDll(std::function<void()> ondownloadcomplete) {
  std::shared_ptr<Orvane::VersionFileInfo> row = dllVersionFileInfo;
  const std::string base = GetRemotePlatformPath(checkServer_);
  const std::string folder = PathUtil::Combine(base, row->version.empty() ? latestVersion : row->version);
  const std::string address = PathUtil::Combine(folder, row->path);
  bool stored = false;
  if (!row->version.empty() && !SafeVersionText(row->version)) {
    Log::Error("hotupdatedll: refused row version \"" + row->version + "\"");
  } else {
    auto request = Engine::WebRequest::Get(address);
    // A larger transfer is stopped. A limit of 0 would mean none: a row of size 0 lets one byte
    // through, which the size check then refuses.
    request->maxBytes = std::max<uint64_t>(row->size, 1);
    co_await request->Send();
    if (Failed(*request)) {
      Log::Info(row->path + "重试下载");
    } else {
      const std::string& received = request->data();
      const std::string md5 = Engine::Digest::Md5Hex(std::string_view(received));
      std::vector<uint8_t> bytes(received.begin(), received.end());
      auto opened = received.size() == row->size && md5 == row->md5
                        ? Engine::AssetBundle::LoadFromMemory(bytes)
                        : Engine::Result<std::shared_ptr<Engine::AssetBundle>>::Fail(
                              "size " + std::to_string(received.size()) + " and MD5 " + md5 +
                              " do not match the manifest row (" + std::to_string(row->size) + ", " + row->md5 + ")");
      std::optional<Engine::TextAsset> image = opened ? (*opened)->LoadTextAsset(ModuleAsset) : std::nullopt;
      if (!image) {
        Log::Error("hotupdatedll from " + address + " refused: " +
                   (opened ? std::string("the bundle holds no ") + ModuleAsset : opened.error));
      } else {
        Log::Info("hotdll  size:" + std::to_string(image->bytes.size()));
        try {
          // The bundle is stored as received (what the row's MD5 describes), so the next start
          // opens it as the local module.
          Orvane::FileTool::SaveFile(bytes, PathUtil::SavePath(), row->path.str());
          s_assetDatas()["hotupdatedll"] = std::move(image->bytes);
          OpenCodeBundles().push_back(*opened);
          stored = true;
        } catch (const std::exception& e) {
          Log::Error(std::string("hotupdatedll could not be stored: ") + e.what());
        }
      }
    }
  }
  if (!stored) {
    // The download failed: the local module takes its place.
    co_await StartLoadLocalDll(std::move(ondownloadcomplete));
    co_return;
  }
  co_await LoadMetadataBundles();
  if (ondownloadcomplete) ondownloadcomplete();
}

Engine::Routine LoadHotDataDll::StartLoadLocalDll(std::function<void()> ondownloadcomplete) {
  auto request = Engine::AssetBundleRequest::Get(GetWebRequestPath(hotUpdateDllName));
  co_await request->Send();
  if (!Failed(*request)) {
    std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
    if (auto image = bundle->LoadTextAsset(ModuleAsset)) {
      s_assetDatas()["hotupdatedll"] = std::move(image->bytes);
      OpenCodeBundles().push_back(bundle);
    }
  }
  co_await LoadMetadataBundles();
  if (ondownloadcomplete) ondownloadcomplete();
}

Engine::Routine LoadHotDataDll::LoadMetadataBundles() {
  for (const auto& [image, bundleName] : AOTMetaAssemblyFiles()) {
    auto request = Engine::AssetBundleRequest::Get(GetWebRequestPath(bundleName));
    co_await request->Send();
    if (Failed(*request)) {
      Log::Info(request->error());
      continue;
    }
    std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
    if (auto asset = bundle->LoadTextAsset(image)) s_assetDatas()[image] = std::move(asset->bytes);
    OpenCodeBundles().push_back(bundle);
  }
}

const std::vector<uint8_t>& LoadHotDataDll::ReadBytesFromStreamingAssets(const std::string& dllName) {
  auto it = s_assetDatas().find(dllName);
  if (it == s_assetDatas().end()) throw std::out_of_range("ReadBytesFromStreamingAssets: no code image " + dllName);
  return it->second;
}

void LoadHotDataDll::LoadMetadataForAOTAssemblies() {
  for (const auto& [image, bundle] : AOTMetaAssemblyFiles()) {
    const std::vector<uint8_t>& bytes = ReadBytesFromStreamingAssets(image);
    Engine::LoadMetadataForAOTAssembly(bytes, Engine::HomologousImageMode::SuperSet);
  }
}

void LoadHotDataDll::LoadHotDll() {
  std::vector<std::string> missing;
  if (!s_assetDatas().count("hotupdatedll")) missing.push_back("the module image \"hotupdatedll\"");
  for (const auto& [image, bundle] : AOTMetaAssemblyFiles())
    if (!s_assetDatas().count(image)) missing.push_back("the metadata image \"" + image + "\" (bundle " + bundle + ")");
  if (!missing.empty()) {
    std::string list;
    for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    Log::Error("LoadHotDll: missing " + list + "; HotUpdate cannot start");
    LaunchReport::Fail("missing " + list);
    return;
  }
  LoadMetadataForAOTAssemblies();
  try {
    LaunchReport& report = LaunchReport::Get();
    report.entryFrame = Engine::Time::frameCount();
    report.entrySeconds = Now() - launchStartedAt;
    StartLoadDllByByte(ModuleName, ReadBytesFromStreamingAssets("hotupdatedll"), "Entry", "Run", nullptr);
    report.entryPointRan = true;
  } catch (const std::exception& e) {
    Log::Error(std::string("LoadHotDll: ") + e.what());
    LaunchReport::Fail(e.what());
  }
}

const Engine::Module* LoadHotDataDll::GetAssembly(const std::string& dllName) const {
  return Engine::ModuleLoader::Instance().Find(dllName);
}

Engine::ModuleValue LoadHotDataDll::StartLoadDllByByte(const std::string& dllName, const std::vector<uint8_t>& dllData,
                                                       const std::string& className, const std::string& methodName,
                                                       const Engine::ModuleArgs* parameters) {
  const Engine::Module* module = GetAssembly(dllName);
  if (!module) {
    Engine::ModuleLoader::Result loaded = Engine::ModuleLoader::Instance().Load(dllData);
    if (!loaded) throw std::runtime_error(loaded.error);
    module = loaded.module;
  }
  return Engine::InvokeStatic(*module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
}

void LoadHotDataDll::StartLoadDllByAb(const std::string& dllName, const std::string& assetName,
                                      const std::string& className, const std::string& methodName,
                                      const Engine::ModuleArgs* parameters) {
  if (const Engine::Module* module = GetAssembly(dllName)) {
    Engine::InvokeStatic(*module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
    return;
  }
  StartCoroutine(LoadDllByAbName(dllName, assetName, className, methodName,
                                 parameters ? std::optional<Engine::ModuleArgs>(*parameters) : std::nullopt));
}

void LoadHotDataDll::StartLoadDllByAb(const std::string& dllName, const std::string& assetName) {
  if (GetAssembly(dllName)) return;
  StartCoroutine(LoadDllByAbName(dllName, assetName, "", "", std::nullopt));
}

Engine::Routine LoadHotDataDll::LoadDllByAbName(std::string dllName, std::string assetName, std::string className,
                                                std::string methodName, std::optional<Engine::ModuleArgs> parameters) {
  auto request = Engine::AssetBundleRequest::Get(GetWebRequestPath(assetName));
  co_await request->Send();
  if (Failed(*request)) {
    Log::Error(request->error());
    co_return;
  }
  std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
  OpenCodeBundles().push_back(bundle);
  auto image = bundle->LoadTextAsset(dllName + ".dll");
  if (!image) {
    Log::Error(assetName + ": no " + dllName + ".dll in the bundle");
    co_return;
  }
  Engine::ModuleLoader::Result loaded = Engine::ModuleLoader::Instance().Load(image->bytes);
  if (!loaded) {
    Log::Error(loaded.error);
    co_return;
  }
  if (className.empty()) co_return;
  const Engine::Module::Type* type = loaded.module->FindType(className);
  if (!type) co_return;
  Engine::InvokeStatic(*loaded.module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
}

Engine::ModuleValue LoadHotDataDll::StartLoadEditorDllByName(const std::string& dllName, const std::string& className,
                                                             const std::string& methodName,
                                                             const Engine::ModuleArgs* parameters) {
  const Engine::Module* module = GetAssembly(dllName);
  if (!module) throw std::runtime_error("StartLoadEditorDllByName: no loaded module " + dllName);
  return Engine::InvokeStatic(*module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
}
