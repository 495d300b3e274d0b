/*
 * Takes a start from reading the configuration to calling the module's entry point. The
 * configuration and the start screen load side by side; once the configuration is there, the
 * start-up document is requested and the first-start copy runs, followed by the update check. Its
 * decision leads to a download or to a local module, and both paths come back to LoadHotDll. That
 * method can run several times in one start, since a module whose trial cannot be recorded or
 * whose entry point throws may give way to another. The outcome goes to LaunchReport and one
 * summary line.
 */
#include "launcher/boot/LoadHotDataDll.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/anim/Random.h"
#include "engine/bundle/AssetBundleRequest.h"
#include "engine/code/MetadataRuntime.h"
#include "engine/code/Module.h"
#include "engine/code/ModuleLoader.h"
#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/data/JsonRecord.h"
#include "engine/loop/Time.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/BrowserStorage.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/CanvasScaler.h"
#include "launcher/boot/detail/CodeImages.h"
#include "launcher/boot/detail/CopyTask.h"
#include "launcher/boot/detail/LaunchReport.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/boot/detail/ModuleFetch.h"
#include "launcher/boot/detail/StartSummary.h"
#include "launcher/boot/detail/UpdateCheck.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/PathAndName.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/ui/start/UIGameStart.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/VersionInfo.h"
#include "launcher/version/storage/VersionFileInfo.h"

using Engine::Log;
using Engine::Platform;
using Engine::Ref;
using Orvane::HttpTool;
using Orvane::PathUtil;
namespace Format = Orvane::ReleaseFormat;

ORVANE_REGISTER_COMPONENT(LoadHotDataDll);

namespace {

// A file of the data folder the launcher may read: a regular file, not a link to one.
bool FileExists(const std::string& path) {
  // symlink_status looks at the link itself and does not follow it. With the error code, a missing
  // file gives false instead of an exception.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (std::filesystem::is_symlink(status)) Log::Warning(path + " is a symbolic link: not read");
  return std::filesystem::is_regular_file(status);
}

bool Failed(const Engine::AssetBundleRequest& r) { return r.isNetworkError() || r.isHttpError() || r.isBundleError(); }
bool Failed(const Engine::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

// The search restarts at the beginning after each erase, so a match formed by the joined ends goes
// too. The pattern must not be empty: an empty one is found at once every time and the loop would
// not end.
void RemoveAll(std::string& text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
}

double Now() { return Engine::Time::realtimeSinceStartup(); }
// Set when LaunchStart begins and subtracted when the entry point is about to run, which gives the
// report's entrySeconds.
double launchStartedAt = 0;

}  // namespace

LoadHotDataDll::LoadHotDataDll()
    : summary_(std::make_unique<Orvane::StartSummary>()),
      check_(std::make_unique<Orvane::UpdateCheck>()),
      fetch_(std::make_unique<Orvane::ModuleFetch>()) {
  // The module download's progress, published here and on the start screen.
  fetch_->progress = [this](uint64_t done, uint64_t total) {
    downloadedBytes = done;
    downloadSize = total;
    LaunchReport& report = LaunchReport::Get();
    report.downloadedBytes = done;
    report.downloadSize = total;
    // The start screen loads on its own coroutine and may not be there yet, or may have failed to
    // load. The published numbers above are updated in either case.
    if (uiGameStart)
      if (UIGameStart* screen = uiGameStart->GetComponent<UIGameStart>()) screen->ShowProgress(done, total);
  };
}

LoadHotDataDll::~LoadHotDataDll() = default;

// The list is built on the first call and kept for the life of the process, so the returned
// reference stays valid for callers that loop over it.
const std::vector<std::pair<std::string, std::string>>& LoadHotDataDll::AOTMetaAssemblyFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = [] {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Format::MetadataImage& entry : Format::MetadataImages) list.emplace_back(entry.image, entry.bundle);
    return list;
  }();
  return files;
}

// ---------------------------------------------------------------- launch

void LoadHotDataDll::Start() {
  LaunchReport::Get().launcherPresent = true;
  StartCoroutine(LaunchStart());
}

// The clean-up comes before the coroutines that read and store files. Only the configuration is
// waited for, so a start screen that is slow or fails does not hold up the launch.
Engine::Routine LoadHotDataDll::LaunchStart() {
  launchStartedAt = Now();
  if (const std::string& persistent = Platform::persistentDataPath(); !persistent.empty()) {
    // What the app keeps is its own: the folder is owner-only, whoever made it.
    std::error_code ec;
    std::filesystem::permissions(persistent, std::filesystem::perms::owner_all, ec);
    if (ec) Log::Warning("the persistent data folder cannot be made owner-only: " + ec.message());
    // A write cut off by a kill leaves its temporary file; nothing reads it, so it goes.
    if (size_t removed = Engine::RemoveAtomicLeftovers(persistent))
      Log::Info("removed " + std::to_string(removed) + " temporary file(s) of writes cut off before");
  }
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
  // If the configuration cannot be read, appConfig stays null and the launch goes no further than
  // this wait; ReadConfig has reported the failure by then.
  co_await Engine::WaitUntil{[this] { return appConfig != nullptr; }};
  GetInitInfo();
  // GetInitInfo only sends its request, so the copy and the update check do not wait for the
  // start-up document.
  StartCoroutine(InitGameSycn());
}

// Reads the configuration in two steps: first the package's own, only to learn its version, then
// the one to work with, which is the persistent copy when there is one and the package's
// otherwise.
Engine::Routine LoadHotDataDll::ReadConfig() {
  {
    // A package newer than the one that stored the persistent files (an app upgrade) makes them
    // stale: they are dropped before the persistent configuration could win.
    auto package = Engine::WebRequest::Get(Platform::packageDataPath() + "/" + Format::ConfigFile);
    package->maxBytes = Format::MaxConfigBytes;
    // This has to finish before the persistent file is looked for below, because the drop can
    // delete that file and so change which source is read.
    co_await package->Send();
    if (!Failed(*package) && !Platform::persistentDataPath().empty())
      if (auto config = Engine::FromJson<AppConfig>(package->text())) Orvane::LaunchState::DropIfPackageNewer(config->version);
  }
  const std::string persistentConfig = Platform::persistentDataPath() + "/" + Format::ConfigFile;
  const std::string source = FileExists(persistentConfig) ? Orvane::CopyTask::FileUri(persistentConfig)
                                                          : Platform::packageDataPath() + "/" + Format::ConfigFile;
  auto request = Engine::WebRequest::Get(source);
  request->maxBytes = Format::MaxConfigBytes;
  request->followLinks = false;  // the persistent copy is the app's own file
  co_await request->Send();
  while (!request->isDone()) co_await Engine::NextFrame{};
  std::string why;
  auto parsed = Engine::FromJson<AppConfig>(request->text(), &why);
  if (!parsed) {
    Log::Error("error json");
    // The log gives the request's own error when the request failed, and the parser's reason when
    // the text arrived but did not fit.
    Log::Info("config.bytes (" + source + "): " + (Failed(*request) ? request->error() : why));
    LaunchReport::Fail("config.bytes could not be read (" + source + ")");
    Summarize("config.bytes could not be read (" + source + ")");
  } else {
    // Setting this ends the wait in LaunchStart. The rest of the branch has no suspension point,
    // so the copied fields and packageOnly are in place before the launch goes on.
    appConfig = std::make_shared<AppConfig>(std::move(*parsed));
    UpdateConFigData(appConfig);
    fetch_->packageOnly = !appConfig->codeUpdates;
    if (!appConfig->codeUpdates)
      Log::Info("config.bytes: code updates are off: the package's module runs, releases bring content only");
    if (appConfig->allowUnsignedUpdates)
      Log::Warning("config.bytes allows unsigned updates: manifests are not checked (development servers only)");
    else if (appConfig->rootKey.empty() && !appConfig->releaseKey.empty())
      Log::Warning("config.bytes pins a releaseKey and no rootKey: the release key cannot be rotated or revoked "
                   "without an app update, and every release expires unless published again (package with --root-pub)");
    // Plain http is allowed for development servers; what it carries can be read on the way.
    std::vector<std::string> bases = appConfig->updateUrls;
    if (bases.empty() && !appConfig->updateUrl.empty()) bases.push_back(appConfig->updateUrl);
    for (const std::string& base : bases) {
      std::string scheme = base.substr(0, 7);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
      if (scheme == "http://")
        Log::Warning("update server " + Engine::AddressForLog(base) +
                     " is plain http: for development only, releases should be served over https");
    }
  }
  co_await Engine::NextFrame{};
}

// Copies the configuration into the fields the launcher publishes. A null configuration leaves
// them as they are.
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
  // With a list of servers the single address stays empty until the update check has settled on
  // one of them.
  if (!remoteUrls.empty()) remoteUrl = "";
  appVersionUrl = config->appVersionUrl;
}

// Each failure here is logged and ends only this coroutine: uiGameStart stays null, and the code
// that uses it tests for that.
Engine::Routine LoadHotDataDll::ShowGameStart() {
  const std::string bundlePath = PathUtil::Combine(Platform::packageDataPath(), Format::StartScreenBundle);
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
  std::shared_ptr<Engine::Template> screen = bundle->LoadTemplate(Format::StartScreenBundle);
  // A missing template is turned into a failed result, so one test below handles it together with
  // a failed instantiation.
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
  // Position and scale are relative to the parent, so they are set after the screen has been
  // attached to the scaler.
  t.localPosition(Engine::Vector3::zero());
  t.localScale(Engine::Vector3::one());
  // Anchors from 0,0 to 1,1 with zero offsets stretch the screen over the whole area of its
  // parent, whatever size that has.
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
  // The failure callback only counts up, so the index is brought back here: with three servers,
  // index 3 becomes 0.
  if (checkIndex >= static_cast<int32_t>(urls.size())) checkIndex = 0;
  const std::string url = urls[static_cast<size_t>(checkIndex)];
  updateUrl = url;
  // A retry can come after the update check has decided, so the value copied here is replaced by
  // the chosen server below when there is a list.
  remoteUrl = appConfig->updateUrl;
  remoteUrls = appConfig->updateUrls;
  resVersion = appConfig->version;
  // Once the update check has chosen its server, that stays the published base: the module
  // builds its own addresses from remoteUrl.
  if (!remoteUrls.empty()) remoteUrl = updateServer_;
  // The time in the query changes each second, which keeps a cache from answering with an old copy
  // stored under the same address.
  const std::string address =
      GetRemotePlatformPath(url) + "/" + Format::InitDocument() + "?time=" + std::to_string(GetTimeRandom());
  Log::Info("GetInitInfo:" + Engine::AddressForLog(address));
  // Both callbacks run later, possibly after this component has been destroyed, so they hold a Ref
  // and test it before they touch anything.
  Ref<LoadHotDataDll> self(this);
  HttpTool::Instance()->HttpGet(
      address,
      [self](int32_t, const std::string& content) {
        if (!self) return;
        // An answer ends the retries and resets the pause even when the text is no valid
        // InitConfig; initInfo then keeps the value it had.
        self->initFailures = 0;
        // The document comes from the server: its length is logged, not what it says.
        Log::Info("GetInitInfo: start-up document of " + std::to_string(content.size()) + " bytes");
        if (auto info = Engine::FromJson<InitConfig>(content)) self->initInfo = std::make_shared<InitConfig>(std::move(*info));
      },
      [self](int32_t, const std::string& error) {
        if (!self) return;
        self->checkIndex++;
        self->initFailures++;
        Log::Info("retry GetInitInfo error = " + Orvane::Printable(error));
        self->StartCoroutine(self->Retry());
      },
      Format::MaxInitBytes);
}

Engine::Routine LoadHotDataDll::Retry() {
  co_await Engine::WaitForSeconds{InitRetryPause(initFailures)};
  GetInitInfo();
}

// The pause doubles with each failure up to InitRetryMost, then is scaled by a random factor
// between a half and one, so that many devices do not ask again at the same moment. The first
// failure gives no doubling, the third gives two and so four times InitRetryFirst before the cap.
float LoadHotDataDll::InitRetryPause(int32_t failures) {
  // Doubling stops at the cap long before the exponent could overflow.
  const int doublings = std::clamp(failures - 1, 0, 16);
  const float nominal = std::min(InitRetryMost, std::ldexp(InitRetryFirst, doublings));
  return nominal * Engine::Random::Range(0.5f, 1.f);
}

// An empty url stands for the published remoteUrl.
std::string LoadHotDataDll::GetRemotePlatformPath(const std::string& url) const {
  return Format::PlatformPath(url.empty() ? remoteUrl : url, PathUtil::GetPlatformName().value_or(""));
}

// The value is the current time in seconds; nothing in it is random.
int64_t LoadHotDataDll::GetTimeRandom() { return Orvane::UpdateCheck::UnixSeconds(); }

// ---------------------------------------------------------------- update check

void LoadHotDataDll::StartCheckUpdate() {
  if (!localVersionInfo) Orvane::UpdateCheck::ReadLocalManifest(localVersionInfo);
  std::string base = remoteUrl;
  if (!remoteUrls.empty()) {
    if (checkValidRmoveUrlIndex < 0 || checkValidRmoveUrlIndex >= static_cast<int32_t>(remoteUrls.size()))
      checkValidRmoveUrlIndex = 0;
    base = remoteUrls[static_cast<size_t>(checkValidRmoveUrlIndex)];
  }
  RequestRemoteVersion(base);
}

void LoadHotDataDll::RequestRemoteVersion(const std::string& _url) { RunCheck(_url, false); }

// Starts at the manifest of latestVersion on the server chosen before, so it relies on an earlier
// check having filled both fields.
void LoadHotDataDll::RequestRemoteVersionInfo() { RunCheck(updateServer_, true); }

// Builds the settings for one check, then publishes its decision and starts the module loading
// from a callback. The callback is the one place where the version, server and manifest fields
// change as the result of a check.
void LoadHotDataDll::RunCheck(const std::string& base, bool fromManifest) {
  using Orvane::UpdateCheck;
  UpdateCheck::Settings settings;
  // The configuration's list of bases, starting at `base`; a base outside it is asked alone.
  auto listed = std::find(remoteUrls.begin(), remoteUrls.end(), base);
  // With servers A, B and C and base B, the whole list is passed with firstBase 1. A base outside
  // the list is passed alone, and an empty one leaves no server to ask.
  if (listed != remoteUrls.end()) {
    settings.bases = remoteUrls;
    settings.firstBase = static_cast<size_t>(listed - remoteUrls.begin());
  } else if (!base.empty()) {
    settings.bases = {base};
    settings.baseList = !remoteUrls.empty();
  }
  settings.from = fromManifest ? UpdateCheck::From::Manifest : UpdateCheck::From::VersionList;
  settings.version = latestVersion;
  settings.channel = channel;
  if (appConfig) {
    settings.releaseKey = appConfig->releaseKey;
    settings.rootKey = appConfig->rootKey;
    settings.allowUnsigned = appConfig->allowUnsignedUpdates;
    settings.packageVersion = appConfig->version;
    // The time allowed for the check is at least one second, even if the configuration says 0 or
    // less.
    settings.budgetSeconds = std::max(1, appConfig->updateCheckSeconds);
  }
  // The settings are moved into the check below, so the summary and the callback need a copy of
  // the list to look servers up by index.
  const std::vector<std::string> bases = settings.bases;
  *summary_ = Orvane::StartSummary{};
  summary_->asked = "asked " + (bases.empty() ? std::string("no update server") : Engine::AddressForLog(bases[settings.firstBase])) +
                    (bases.size() > 1 ? " (and " + std::to_string(bases.size() - 1) + " more)" : "") + " for channel " +
                    std::to_string(channel) + " on " + PathUtil::GetPlatformName().value_or("an unknown platform");
  // The check finishes later, so the callback holds a Ref to the launcher. It also keeps whether
  // the base was listed as a plain bool, because an iterator into remoteUrls would not survive a
  // reassignment of that list.
  Ref<LoadHotDataDll> self(this);
  // The check's decision, in one place: the published fields, then the module loading.
  auto decided = [self, bases, listedBases = listed != remoteUrls.end()](const UpdateCheck::Decision& d) {
    if (!self) return;
    LoadHotDataDll& l = *self;
    Orvane::StartSummary& summary = *l.summary_;
    summary.checked = true;
    summary.taken = d.remote != nullptr;
    summary.version = d.version;
    // Without code updates a release brings content only: its module row is not looked at.
    const bool codeUpdates = !l.appConfig || l.appConfig->codeUpdates;
    // A download needs both the check's wish and permission for code updates. With the permission
    // off, the release's content is still taken below.
    const bool download = d.download && codeUpdates;
    summary.moduleWanted = download;
    summary.contentOnly = !codeUpdates;
    summary.cause = d.cause;
    summary.retries = d.retries;
    summary.rollout = d.rolloutNote;
    // The published version is that of a release taken: a refused one is not the app's.
    if (d.remote) {
      l.latestVersion = d.version;
      l.releaseNotes = d.notes;
      l.RecordRelease(d.version, d.rolledBackFrom, d.rolloutNote);
    }
    // d.base counts within the list that was passed. Only when that was remoteUrls does it fit
    // this index; for a base asked alone it would point at another server.
    if (listedBases) l.checkValidRmoveUrlIndex = static_cast<int32_t>(d.base);
    // The server that answered is kept even when no release was taken from it. The size test
    // covers a check that had no server to ask.
    if (d.answered && d.base < bases.size()) {
      l.updateServer_ = bases[d.base];
      if (!l.remoteUrls.empty()) l.remoteUrl = l.updateServer_;
    }
    if (d.remote) {
      // Both fields change only with a release taken. The module row is null when nothing is to be
      // downloaded.
      l.remoteVersionInfo = d.remote;
      l.dllVersionFileInfo = download ? d.row : nullptr;
    }
    // This comes last because it starts the loading, which reads the server, version and module
    // row set above.
    l.UpdateRequestCallBack(download, l.latestVersion, 0, d.error);
  };
  StartCoroutine(check_->Run(std::move(settings), std::move(decided)));
}

// Wraps LoadHotDll as the completion callback for the fetch; it does nothing once the launcher has
// been destroyed.
std::function<void()> LoadHotDataDll::LoadHotDllLater() {
  Ref<LoadHotDataDll> self(this);
  return [self] { if (self) self->LoadHotDll(); };
}

// Only the first argument decides the path. A failed check therefore does not stop the start: with
// nothing to download, a local module is loaded.
void LoadHotDataDll::UpdateRequestCallBack(bool isNeedUpdate, const std::string&, uint64_t, EUpdateError) {
  if (isNeedUpdate) StartCoroutine(StartDownLoadDll(LoadHotDllLater()));
  else StartCoroutine(StartLoadLocalDll(LoadHotDllLater()));
}

// ---------------------------------------------------------------- first-start copy

Engine::Routine LoadHotDataDll::InitGameSycn() {
  co_await InitFirstStartGameData();
  StartCheckUpdate();
}

// A list that cannot be fetched means there is nothing to copy and ends this step quietly, while a
// malformed one is logged. The update check follows in both cases.
Engine::Routine LoadHotDataDll::InitFirstStartGameData() {
  const std::string source = Orvane::CopyTask::PackageFileAddress(Format::FirstStartList);
  auto request = Engine::WebRequest::Get(source);
  co_await request->Send();
  if (Failed(*request)) co_return;
  std::string why;
  auto list = Engine::FromJson<std::vector<Orvane::PathAndName>>(request->text(), &why);
  if (!list) {
    Log::Error(std::string(Format::FirstStartList) + ": " + why);
    co_return;
  }
  // Entries whose file is there already are skipped by the copy, which looks at each one beside
  // copying the others.
  std::vector<Orvane::PathAndName> safe;
  safe.reserve(list->size());
  for (Orvane::PathAndName& entry : *list) {
    // An empty path is allowed, but pathName has to pass the test in each entry. A refused entry
    // is left out and the others are still copied.
    if (!PathUtil::IsSafeRelativePath(entry.pathName) ||
        (!entry.path.empty() && !PathUtil::IsSafeRelativePath(entry.path))) {
      Log::Error(std::string(Format::FirstStartList) + ": refused entry \"" + entry.pathName +
                 "\" (paths must be relative, without \".\" or \"..\" parts, empty parts, backslashes or NUL)");
      continue;
    }
    safe.push_back(std::move(entry));
  }
  // The entries have been moved or refused by now, so the list is released before the copy, which
  // may take long.
  list.reset();
  co_await Orvane::CopyTask::CopyMissing(std::move(safe));
  co_await Engine::NextFrame{};
}

// ---------------------------------------------------------------- module loading

std::string LoadHotDataDll::GetWebRequestPath(const std::string& asset) const {
  // A persistent file wins over the package's file of the same name. A symbolic link does not
  // count as a file, so the package's copy is used then.
  const std::string persistent = Platform::persistentDataPath() + "/" + asset;
  if (FileExists(persistent)) return Orvane::CopyTask::FileUri(persistent);
  return Platform::packageDataPath() + "/" + asset;
}

// Uses the module row, server and version that the update decision has published, so it must not
// be started before them.
Engine::Routine LoadHotDataDll::StartDownLoadDll(std::function<void()> ondownloadcomplete) {
  return fetch_->Download(dllVersionFileInfo, GetRemotePlatformPath(updateServer_), latestVersion,
                          std::move(ondownloadcomplete));
}

Engine::Routine LoadHotDataDll::StartLoadLocalDll(std::function<void()> ondownloadcomplete) {
  return fetch_->Local(std::move(ondownloadcomplete));
}

// The image has to be in CodeImages already, or this throws. LoadHotDll looks for all its images
// first and reports the absent ones itself.
const std::vector<uint8_t>& LoadHotDataDll::ReadBytesFromStreamingAssets(const std::string& dllName) {
  const std::vector<uint8_t>* image = Orvane::CodeImages::Find(dllName);
  if (!image) throw std::out_of_range("ReadBytesFromStreamingAssets: no code image " + dllName);
  return *image;
}

void LoadHotDataDll::LoadMetadataForAOTAssemblies() {
  for (const auto& [image, bundle] : AOTMetaAssemblyFiles()) {
    const std::vector<uint8_t>& bytes = ReadBytesFromStreamingAssets(image);
    Engine::LoadMetadataForAOTAssembly(bytes, Engine::HomologousImageMode::SuperSet);
  }
}

// Runs the module whose images are loaded: it checks that they are complete, has the trial
// recorded, loads the metadata, finds the entry point and calls it. It is the shared end of the
// download and local paths and can be entered again after a save in the browser or after a module
// gave way, so it must not count on being called once.
void LoadHotDataDll::LoadHotDll() {
  // All absent images are gathered before anything is reported, so one message names them
  // together.
  std::vector<std::string> missing;
  if (!Orvane::CodeImages::Find(Format::ModuleBundle))
    missing.push_back(std::string("the module image \"") + Format::ModuleBundle + "\"");
  for (const auto& [image, bundle] : AOTMetaAssemblyFiles())
    if (!Orvane::CodeImages::Find(image)) missing.push_back("the metadata image \"" + image + "\" (bundle " + bundle + ")");
  if (!missing.empty()) {
    std::string list;
    for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    Log::Error("LoadHotDll: missing " + list + "; HotUpdate cannot start");
    LaunchReport::Fail("missing " + list);
    Summarize("missing " + list);
    return;
  }
#ifdef __EMSCRIPTEN__
  // The browser keeps the data folder in IndexedDB: what this start stored is saved there before
  // the module runs (a save the storage quota refused counts as a full disk in BeginTrial).
  if (Engine::BrowserStorage::Saving()) {
    // The coroutine calls this method again from the top once saving is over, so nothing that
    // should happen once may stand above this point.
    StartCoroutine(LoadHotDllOnceSaved());
    return;
  }
#endif
  if (!fetch_->BeginTrial()) {
    // Its trial could not be recorded (a full disk): the next module in line runs instead, and
    // comes back here.
    StartCoroutine(fetch_->Local(LoadHotDllLater(), fetch_->LoadedMd5()));
    return;
  }
  // The metadata goes in before the module is loaded and its code can run.
  LoadMetadataForAOTAssemblies();
  LaunchReport& report = LaunchReport::Get();
  const Engine::Module::Method* entry = nullptr;
  try {
    // Loading the module and finding its entry point, apart from the call: a module that cannot
    // be loaded and one whose entry point throws are different faults.
    // After a module whose entry point threw, the next one's image is loaded as a module of its
    // own: the loader keeps the first under the name.
    const Engine::Module* module = freshLoad_ ? nullptr : GetAssembly(Format::ModuleName);
    if (!module) {
      Engine::ModuleLoader::Result loaded =
          Engine::ModuleLoader::Instance().Load(ReadBytesFromStreamingAssets(Format::ModuleBundle));
      if (!loaded) throw std::runtime_error(loaded.error);
      module = loaded.module;
    }
    const Engine::Module::Type* type = module->FindType(Format::EntryType);
    // A missing type and a missing method both leave a null entry and share the message below.
    entry = type ? type->FindMethod(Format::EntryMethod) : nullptr;
    if (!entry)
      throw std::runtime_error(std::string("no static ") + Format::EntryType + "." + Format::EntryMethod + " in " +
                               module->Name());
  } catch (const std::exception& e) {
    // A module that cannot be loaded ends the start here. Only a throw from the entry point,
    // handled further down, hands over to another module.
    Log::Error(std::string("LoadHotDll: ") + e.what());
    LaunchReport::Fail(e.what());
    Summarize(e.what());
    return;
  }
  // The flag serves one load: once the separate image is in, later calls look the module up by
  // name again.
  freshLoad_ = false;
  // The record is read at the last moment, so the module also sees events saved earlier in this
  // same start.
  launchEvents = Orvane::LaunchState::Load().events;
  // Frame and time are stored before the call, so they are there for the module to read and remain
  // if it throws.
  report.entryFrame = Engine::Time::frameCount();
  report.entrySeconds = Now() - launchStartedAt;
  // The reason is kept as text so that the handling runs after the catch blocks, in one place for
  // both kinds of exception.
  std::string threw;
  try {
    entry->Invoke({});
  } catch (const std::exception& e) {
    threw = e.what();
  } catch (...) {
    threw = "an object that is not a std::exception";
  }
  if (!threw.empty()) {
    const std::string what = std::string(Format::EntryType) + "." + Format::EntryMethod + " threw: " + threw;
    Log::Error("LoadHotDll: " + what);
    // Giving way is tried before anything is reported as failed. LaunchReport keeps the first
    // failure and Summarize works once, so reporting here would mark a start as failed that the
    // next module may still save.
    if (GiveWayAfterThrow(what)) return;
    report.entryPointError = threw;
    LaunchReport::Fail(what);
    Summarize(fetch_->Describe() + ": " + what);
    return;
  }
  report.entryPointRan = true;
  report.entryReturnedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  Summarize("");
}

// Returns true when another module has been started in place of the one that threw, and the caller
// must then stop. It returns false when the loaded module has no MD5 to go by or could not be set
// aside; the failure is then final.
bool LoadHotDataDll::GiveWayAfterThrow(const std::string& what) {
  const std::string md5 = fetch_->LoadedMd5();
  if (md5.empty() || !fetch_->SetAsideLoaded(what)) return false;
  summary_->moduleNote += (summary_->moduleNote.empty() ? "" : "; ") + fetch_->Describe() + " was set aside (" + what + ")";
  // The note and this flag are set before the next load begins, as that load ends in LoadHotDll,
  // which reads the flag.
  freshLoad_ = true;
  StartCoroutine(fetch_->Local(LoadHotDllLater(), md5));
  return true;
}

void LoadHotDataDll::RecordRelease(const std::string& version, const std::string& outsideOf, const std::string& why) {
  Orvane::LaunchState state = Orvane::LaunchState::Load();
  if (state.release == version) return;
  // Going back from the release this install had taken is a rollback, and the record says why.
  if (!outsideOf.empty() && state.release == outsideOf) {
    state.Record(Orvane::LaunchEvent{0, "rollback", outsideOf, "", "this install is " + why + ": back to " + version});
    Log::Warning("rollback: " + outsideOf + " -> " + version + " (this install is " + why + ")");
  }
  state.release = version;
  state.SaveOrLog();
}

// Writes one summary line per launch: the first call wins and later ones return at once. It is
// therefore called only where the start has finally succeeded, with an empty failure, or finally
// failed.
void LoadHotDataDll::Summarize(const std::string& failure) {
  if (summarized_) return;
  summarized_ = true;
  const bool downloaded = fetch_->Downloaded();
  // An error already in the summary is kept; the fetch's own is used only when there is none.
  if (summary_->downloadError.empty()) summary_->downloadError = fetch_->downloadError();
  const std::string line = summary_->Line(fetch_->Describe(), failure);
  Log::Write(summary_->Level(downloaded, failure.empty()), line);
  LaunchReport& report = LaunchReport::Get();
  report.summary = line;
  // A failed start does not count as an update taken, even if the download itself succeeded.
  report.updateTaken = failure.empty() && summary_->UpdateTaken(downloaded);
}

#ifdef __EMSCRIPTEN__
Engine::Routine LoadHotDataDll::LoadHotDllOnceSaved() {
  co_await Engine::WaitUntil{[] { return !Engine::BrowserStorage::Saving(); }};
  LoadHotDll();
}
#endif

void LoadHotDataDll::MarkReady() {
  // Found without making one: a module loaded without the launcher has nothing to report to.
  LoadHotDataDll* launcher = Engine::Scene::FindObjectOfType<LoadHotDataDll>();
  if (!launcher || launcher->readyMarked_) return;
  // The flag makes further calls do nothing, so the module is marked once and a single timer runs.
  launcher->readyMarked_ = true;
  launcher->fetch_->MarkReady();
  launcher->StartCoroutine(launcher->ProveLater());
}

// Being ready is not enough by itself: the module counts as proved only after it has gone on for
// ReadyRunSeconds, or through OnDestroy if the launcher goes earlier.
Engine::Routine LoadHotDataDll::ProveLater() {
  co_await Engine::WaitForSeconds{Orvane::LaunchState::ReadyRunSeconds};
  fetch_->Proved();
}

void LoadHotDataDll::OnDestroy() {
  // A clean exit after the module reported ready proves it as well as its running time would.
  if (readyMarked_) fetch_->Proved();
  MonoSingleton<LoadHotDataDll>::OnDestroy();
}

void LoadHotDataDll::HideStartScreen() {
  LoadHotDataDll* launcher = Engine::Scene::FindObjectOfType<LoadHotDataDll>();
  if (launcher && launcher->uiGameStart) launcher->uiGameStart->SetActive(false);
}

// Gives null when no module of that name is loaded, which callers use to decide whether to load
// one.
const Engine::Module* LoadHotDataDll::GetAssembly(const std::string& dllName) const {
  return Engine::ModuleLoader::Instance().Find(dllName);
}

// A module already loaded under the name is used and dllData is then ignored. A failed load is
// thrown to the caller, and null parameters mean a call without arguments.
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

// A loaded module is called at once, before this returns; otherwise the call follows from a
// coroutine after the bundle has arrived. The arguments are copied for that case, because the
// caller's pointer may no longer be valid by then.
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

// Only loads the module: the empty class name makes LoadDllByAbName stop before any call.
void LoadHotDataDll::StartLoadDllByAb(const std::string& dllName, const std::string& assetName) {
  if (GetAssembly(dllName)) return;
  StartCoroutine(LoadDllByAbName(dllName, assetName, "", "", std::nullopt));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// Problems with the request, the image or the load are logged and not thrown, as no caller is
// waiting for them.
Engine::Routine LoadHotDataDll::LoadDllByAbName(std::string dllName, std::string assetName, std::string className,
                                                std::string methodName, std::optional<Engine::ModuleArgs> parameters) {
  auto request = Engine::AssetBundleRequest::Get(GetWebRequestPath(assetName));
  co_await request->Send();
  if (Failed(*request)) {
    Log::Error(request->error());
    co_return;
  }
  std::shared_ptr<Engine::AssetBundle> bundle = request->assetBundle();
  Orvane::ModuleFetch::KeepOpen(bundle);
  // The asset carries the module's name with an ending, so "Foo" is looked up as "Foo.dll".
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
  // A class that is not in the module ends the coroutine without a call and without a log line.
  if (!type) co_return;
  Engine::InvokeStatic(*loaded.module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
}

// Works only with a module that is already loaded and throws when there is none, unlike
// StartLoadDllByByte, which would load it.
Engine::ModuleValue LoadHotDataDll::StartLoadEditorDllByName(const std::string& dllName, const std::string& className,
                                                             const std::string& methodName,
                                                             const Engine::ModuleArgs* parameters) {
  const Engine::Module* module = GetAssembly(dllName);
  if (!module) throw std::runtime_error("StartLoadEditorDllByName: no loaded module " + dllName);
  return Engine::InvokeStatic(*module, className, methodName, parameters ? *parameters : Engine::ModuleArgs{});
}
