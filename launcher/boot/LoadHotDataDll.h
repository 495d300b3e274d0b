#pragma once
// LoadHotDataDll: the launcher. One component on the first scene carries the app from its first
// frame to the call into the downloaded hot-update module:
//
//   LaunchStart      screen and canvas set-up; ReadConfig and ShowGameStart side by side;
//                    wait for the configuration; GetInitInfo in the background; InitGameSycn
//   InitGameSycn     first-start copy of FileInfos.txt entries, then StartCheckUpdate
//   update check     version list -> latest version for the channel -> its signed manifest ->
//                    does "hotupdatedll" differ by MD5 from the local row? (UpdateCheck)
//   module loading   StartDownLoadDll or StartLoadLocalDll (ModuleFetch), the metadata images,
//                    LoadHotDll: metadata to the runtime, then HotUpdate's Entry.Run; the module
//                    calls MarkReady once it runs well (the last good module)
//
// At each start, before the configuration is read: temporary files of writes that were cut off
// are removed from the persistent data folder, which is made owner-only, and a package newer
// than the one that stored the persistent files has them dropped (LaunchState).
//
// Public fields are the published state for the code that takes over after launch. Every failure
// is a log line; the start screen stays up. The file names and server paths are the release
// format's (launcher/config/ReleaseFormat.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/code/ModuleApi.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"
#include "launcher/boot/LaunchEvent.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/util/MonoSingleton.h"

// What the published state names, declared only: a module that reads a field includes its type's
// header (launcher/config/ConfigData.h, launcher/version/VersionInfo.h, ...).
namespace Engine {
class CanvasScaler;
class GameObject;
class Module;
}  // namespace Engine
namespace Orvane {
class ModuleFetch;
struct StartSummary;
class UpdateCheck;
class VersionFileInfo;
class VersionInfo;
}  // namespace Orvane
struct AppConfig;
struct InitConfig;
enum class EUpdateError : int32_t;

class ORVANE_API LoadHotDataDll : public MonoSingleton<LoadHotDataDll> {
 public:
  LoadHotDataDll();
  ~LoadHotDataDll() override;

  // ---- published state (written by the launcher, read by the code that takes over)
  std::shared_ptr<AppConfig> appConfig;               // none until config.bytes is read
  std::string uiloadingPath = "uiinit";               // set back to "uiinit" at launch when empty
  Engine::Ref<Engine::GameObject> uiGameStart;        // the start screen, once created
  Engine::Ref<Engine::CanvasScaler> scaler;           // set in the first scene: the launcher's canvas
  std::string remoteUrl;                              // = "": update-server base URL in use
  std::vector<std::string> remoteUrls;                // update-server base URLs from the configuration
  std::string updateUrl;                              // base used by the latest start-up document request
  std::shared_ptr<InitConfig> initInfo;               // the remote start-up document, once it arrived
  int32_t checkValidRmoveUrlIndex = 0;                // position in remoteUrls used by the update check
  std::string latestVersion;                          // = "": latest version chosen for this channel
  int32_t channel = 2019999;                          // distribution channel, from the configuration
  std::string resVersion;                             // resource version from the configuration
  bool inLobby = false;                               // published; the launcher never touches it
  bool openLog = true;                                // from the configuration
  std::shared_ptr<Orvane::VersionInfo> localVersionInfo;   // local manifest
  std::shared_ptr<Orvane::VersionInfo> remoteVersionInfo;  // remote manifest
  std::string connectServer;                          // from the configuration
  std::string appVersionUrl;                          // from the configuration
  std::string GameParam = "all";                      // from the configuration
  // Attribution-service app token; a setting (config.bytes "adJustToken") with this default.
  std::string adJustToken = "qpzrtkvbnx27";
  bool isAdJustSandBox = true;                        // from the configuration
  std::string appsFlyerKey;                           // from the configuration
  uint64_t downloadedBytes = 0;                       // bytes of the module download so far (resumed ones included)
  uint64_t downloadSize = 0;                          // bytes of the whole module download; 0 while none ran
  std::string releaseNotes;                           // the notes of the release taken ("" when none)
  // Rollbacks and set-aside modules this install recorded, each with its cause, oldest first (the
  // latest 20); set before Entry.Run, for the module to report.
  std::vector<Orvane::LaunchEvent> launchEvents;

  // ---- operations
  // Applies a configuration to the fields above (null: nothing happens).
  void UpdateConFigData(std::shared_ptr<AppConfig> appConfig);
  // Reads and applies config.bytes (persistent data folder first, else the package's).
  Engine::Routine ReadConfig();

  // Requests the remote start-up document; retried through the URL list without limit, each
  // failure pausing longer (InitRetryPause).
  void GetInitInfo();
  // The pause after the n-th start-up document failure in a row (n >= 1): 0.1 s doubling with
  // each failure up to 30 s, times a random factor in [0.5, 1] (Engine::Random) so that many
  // apps failing together do not come back together.
  static float InitRetryPause(int32_t failures);
  static constexpr float InitRetryFirst = 0.1f;  // seconds: the nominal pause after one failure
  static constexpr float InitRetryMost = 30.f;   // seconds: the nominal pause never grows beyond
  // url (or remoteUrl when url is empty) + "/version/" + platform name.
  std::string GetRemotePlatformPath(const std::string& url = "") const;
  // Whole seconds since 1970-01-01 00:00:00 UTC.
  static int64_t GetTimeRandom();
  // Starts the update check: the local manifest, then the version list of the current base URL.
  void StartCheckUpdate();
  // Starts the check from the version list of that base.
  void RequestRemoteVersion(const std::string& _url);
  // Starts the check from the manifest of latestVersion, on the server that answered last.
  void RequestRemoteVersionInfo();

  // The entry of the loaded code images under that name; throws std::out_of_range when absent.
  static const std::vector<uint8_t>& ReadBytesFromStreamingAssets(const std::string& dllName);
  // Loads the module from bytes unless a module of that name is loaded, then calls
  // className.methodName. Throws std::runtime_error when the module cannot be loaded or the type
  // or method is missing.
  Engine::ModuleValue StartLoadDllByByte(const std::string& dllName, const std::vector<uint8_t>& dllData,
                                         const std::string& className, const std::string& methodName,
                                         const Engine::ModuleArgs* parameters);
  // Calls className.methodName of a module, loading it from the bundle `assetName` first if needed.
  void StartLoadDllByAb(const std::string& dllName, const std::string& assetName, const std::string& className,
                        const std::string& methodName, const Engine::ModuleArgs* parameters);
  // Loads a module from the bundle `assetName` unless it is loaded; calls nothing.
  void StartLoadDllByAb(const std::string& dllName, const std::string& assetName);
  // Calls className.methodName of a module that is already loaded.
  Engine::ModuleValue StartLoadEditorDllByName(const std::string& dllName, const std::string& className,
                                               const std::string& methodName, const Engine::ModuleArgs* parameters);

  // The module reports that it started well. Once it has run Orvane::LaunchState::ReadyRunSeconds
  // (10 s of the app's clock) after this call, or the app exits cleanly after it, its trial ends
  // and a stored module becomes the last good one the launcher falls back to. A module loaded on
  // two starts in a row without getting that far (one that never reports ready, or reports ready
  // and then crashes) is set aside at the next start. Called by the module once it runs well
  // (after its content has loaded, say); does nothing without a launcher or a second time.
  static void MarkReady();

  // The module's own UI is up: the start screen (uiGameStart, with the download's bar on it) is
  // deactivated, so it no longer draws under that UI. The module calls it once its first screen
  // shows (Entry.Run or later); does nothing without a launcher or a start screen.
  static void HideStartScreen();

  // Metadata image name -> the bundle that carries it, in load order (ReleaseFormat::MetadataImages).
  static const std::vector<std::pair<std::string, std::string>>& AOTMetaAssemblyFiles();

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  Engine::Routine LaunchStart();
  Engine::Routine ShowGameStart();
  Engine::Routine InitGameSycn();
  Engine::Routine InitFirstStartGameData();
  // Starts the update check from the version list of `base` (or, fromManifest, from the
  // manifest of latestVersion on the server that answered last); its decision sets the
  // published fields above in one place and goes on to the module loading.
  void RunCheck(const std::string& base, bool fromManifest);

  Engine::Routine Retry();
  // After MarkReady: the module has run long enough to be proved.
  Engine::Routine ProveLater();
  // Hands the check's decision to the module loading; only isNeedUpdate is used.
  void UpdateRequestCallBack(bool isNeedUpdate, const std::string& version, uint64_t updateSize,
                             EUpdateError eError);
  Engine::Routine StartDownLoadDll(std::function<void()> ondownloadcomplete);
  Engine::Routine StartLoadLocalDll(std::function<void()> ondownloadcomplete);
  Engine::Routine LoadDllByAbName(std::string dllName, std::string assetName, std::string className,
                                  std::string methodName, std::optional<Engine::ModuleArgs> parameters);
  std::string GetWebRequestPath(const std::string& asset) const;
  static void LoadMetadataForAOTAssemblies();
  void LoadHotDll();
#ifdef __EMSCRIPTEN__
  // LoadHotDll once the data folder's save to the browser's storage has ended.
  Engine::Routine LoadHotDllOnceSaved();
#endif
  const Engine::Module* GetAssembly(const std::string& dllName) const;
  // LoadHotDll as a completion that does nothing once the launcher is gone.
  std::function<void()> LoadHotDllLater();
  // The start's one summary line (StartSummary), once: `failure` says why no module ran ("" when
  // one did).
  void Summarize(const std::string& failure);
  // A module whose entry point threw is set aside and the next in line (the last good module,
  // then the package's) runs in this start; false when there is none to run.
  bool GiveWayAfterThrow(const std::string& what);
  // Records the release taken; a move back from the one taken before, out of a rollout, is
  // recorded as a rollback with its cause.
  void RecordRelease(const std::string& version, const std::string& outsideOf, const std::string& why);


  std::string hotUpdateDllName = Orvane::ReleaseFormat::ModuleBundle;  // manifest and bundle name of the module
  std::shared_ptr<Orvane::VersionFileInfo> dllVersionFileInfo;  // the module's remote row, when it must be downloaded
  int32_t checkIndex = 0;               // position in the update-URL list for the start-up document
  int32_t initFailures = 0;             // start-up document failures in a row: the back-off step
  // The base URL whose version list the update check took ("" before it took one): the
  // manifest, its retries and the module download use it, whatever a start-up document attempt
  // sets remoteUrl back to.
  std::string updateServer_;
  bool readyMarked_ = false;  // the module called MarkReady this start
  bool summarized_ = false;   // the summary line was written this start
  bool freshLoad_ = false;    // the next module image is loaded anew (one loaded before threw)
  std::unique_ptr<Orvane::StartSummary> summary_;  // what the start's summary line says
  std::unique_ptr<Orvane::UpdateCheck> check_;  // the update check's routine and the GETs it awaits
  std::unique_ptr<Orvane::ModuleFetch> fetch_;  // the module download and the local module
};
