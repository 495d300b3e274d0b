#include "launcher/boot/UpdateCheck.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/data/JsonRecord.h"
#include "engine/net/Url.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

namespace Format = ReleaseFormat;
using Engine::Log;

// One GET through the HTTP client, awaited by the check routine: done once its answer is in.
// The request's callbacks find it through the check while both the launcher and the reply live.
class UpdateCheck::Reply : public Engine::AsyncOperation {
 public:
  // `maxBytes`: the most the document may hold; a longer one is a failed GET.
  Reply(UpdateCheck& check, const std::string& address, uint64_t maxBytes) : check_(check) {
    // The callbacks hold the launcher by Ref: once it is destroyed they touch nothing.
    Engine::Ref<LoadHotDataDll> self(&check.launcher_);
    id_ = HttpTool::Instance()->HttpGet(
        address,
        [self](int32_t id, const std::string& content) {
          if (self) self->check_->Deliver(id, true, content);
        },
        [self](int32_t id, const std::string& error) {
          if (self) self->check_->Deliver(id, false, error);
        },
        maxBytes);
    check_.waiting_[id_] = this;
  }
  ~Reply() override { check_.waiting_.erase(id_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  bool isDone() const override { return done; }

  bool done = false;
  bool ok = false;   // the response text arrived (otherwise `text` is the error text)
  std::string text;  // the response text or the error text

 private:
  UpdateCheck& check_;
  int32_t id_ = 0;
};

void UpdateCheck::Deliver(int32_t id, bool ok, const std::string& text) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;  // the routine that asked has ended
  Reply& reply = *it->second;
  waiting_.erase(it);
  reply.done = true;
  reply.ok = ok;
  reply.text = text;
}

Engine::Routine UpdateCheck::Run(std::string base, From from) {
  LoadHotDataDll& l = launcher_;
  bool askList = from == From::VersionList;
  passOver_ = askList ? l.latestVersion : std::string();
  for (;;) {
    if (askList) {
      const std::string address = l.GetRemotePlatformPath(base) + "/" + Format::VersionListFile +
                                  "?time=" + std::to_string(LoadHotDataDll::GetTimeRandom());
      Log::Info("RequestRemoteVersion:" + Engine::AddressForLog(address));
      Reply list(*this, address, Format::MaxVersionListBytes);
      co_await list;
      if (!list.ok || !OnRequestVersionSuccess(list.text)) {
        std::optional<std::string> next = OnRequestVersionFail();
        if (!next) co_return;
        // RetryGetRemoveVersion: a short pause, then the version list again.
        base = std::move(*next);
        co_await Engine::WaitForSeconds{l.retryHttpCD};
        continue;
      }
    }
    askList = true;

    // The manifest of latestVersion; the query is written with a blank on each side of "=".
    const std::string address = PathUtil::Combine(l.GetRemotePlatformPath(server_),
                                                  Format::VersionFile(l.latestVersion, Format::ManifestFile)) +
                                "?time = " + std::to_string(LoadHotDataDll::GetTimeRandom());
    Log::Info("getremoteVersionInfo:" + Engine::AddressForLog(address));
    Reply manifest(*this, address, Format::MaxManifestBytes);
    co_await manifest;
    std::optional<bool> needUpdate;
    if (manifest.ok) {
      bool trusted = l.appConfig && l.appConfig->allowUnsignedUpdates;
      if (!trusted) {
        // The manifest is trusted only with a valid signature of its exact bytes.
        Reply signature(*this, PathUtil::Combine(l.GetRemotePlatformPath(server_),
                                                 Format::VersionFile(l.latestVersion, Format::ManifestSignatureFile)) +
                                   "?time=" + std::to_string(LoadHotDataDll::GetTimeRandom()),
                                   Format::MaxSignatureBytes);
        co_await signature;
        if (!signature.ok)
          Log::Error(std::string(Format::ManifestSignatureFile) + " of " + l.latestVersion + " could not be fetched (" +
                     Printable(signature.text) + "); manifest refused");
        trusted = signature.ok && StatementHolds(manifest.text, signature.text);
      }
      if (trusted) needUpdate = UseManifest(manifest.text);
    }
    if (needUpdate) {
      l.UpdateRequestCallBack(*needUpdate, l.latestVersion, 0, EUpdateError::None);
      co_return;
    }
    if (!OnRequestVersionInfoFail()) co_return;
    // Back to the version list of the server that answered, after the same pause.
    base = server_;
    co_await Engine::WaitForSeconds{l.retryHttpCD};
  }
}

bool UpdateCheck::OnRequestVersionSuccess(const std::string& content) {
  LoadHotDataDll& l = launcher_;
  try {
    std::string why;
    auto list = Engine::FromJson<std::vector<ChannelVersion>>(content, &why);
    if (!list) throw std::runtime_error("version.txt: " + why);
    if (list->empty()) throw std::runtime_error("version.txt: the version list is empty");
    if (!l.remoteUrls.empty() && l.checkValidRmoveUrlIndex >= 0 &&
        l.checkValidRmoveUrlIndex < static_cast<int32_t>(l.remoteUrls.size()))
      l.remoteUrl = l.remoteUrls[static_cast<size_t>(l.checkValidRmoveUrlIndex)];
    server_ = l.remoteUrl;
    // Against the version the check started from, not the one a failed manifest left behind.
    std::string chosen = passOver_;
    for (const ChannelVersion& entry : *list) {
      if (entry.channel == l.channel && entry.version != chosen) {
        chosen = entry.version;
        break;
      }
    }
    if (chosen.empty()) chosen = list->back().version;
    // An empty version is skipped by the join: the manifest beside the version list.
    if (!chosen.empty() && !SafeVersionText(chosen))
      throw std::runtime_error("version.txt: refused version \"" + Printable(chosen) + "\"");  // a NUL would cut what()
    l.latestVersion = chosen;
    if (!l.localVersionInfo) ReadLocalManifest(l.localVersionInfo);
    return true;
  } catch (const std::exception& e) {
    Log::Info(Printable(e.what()));  // may quote the server's text
    return false;
  }
}

std::optional<std::string> UpdateCheck::OnRequestVersionFail() {
  LoadHotDataDll& l = launcher_;
  try {
    if (!l.remoteUrls.empty()) {
      // Each URL of the list once; after the last, the local module.
      if (l.checkValidRmoveUrlIndex < static_cast<int32_t>(l.remoteUrls.size()) - 1) {
        ++l.checkValidRmoveUrlIndex;
        return l.remoteUrls.at(static_cast<size_t>(l.checkValidRmoveUrlIndex));
      }
      l.StartCoroutine(l.StartLoadLocalDll(l.LoadHotDllLater()));
      return std::nullopt;
    }
    if (l.curHttpRetryCount < l.HttpRetryCount) {
      ++l.curHttpRetryCount;
      return l.remoteUrl;
    }
    l.UpdateRequestCallBack(false, "", 0, EUpdateError::NetError);
  } catch (const std::exception&) {
    Log::Error("OnRequestVersionFail json error");
    l.UpdateRequestCallBack(false, "", 0, EUpdateError::JosonError);
  }
  return std::nullopt;
}

bool UpdateCheck::StatementHolds(const std::string& manifest, const std::string& text) const {
  const LoadHotDataDll& l = launcher_;
  const std::string key = l.appConfig ? l.appConfig->releaseKey : "";
  auto refuse = [&](const std::string& why) {
    Log::Error(std::string(Format::ManifestFile) + " of " + l.latestVersion + ": " + why + "; refused");
    return false;
  };
  if (key.empty()) return refuse("no releaseKey in config.bytes to check its signature");
  if (ReleaseStatement::IsBareSignature(text))
    return refuse("signed in the old form, without a release statement (taken only where config.bytes allows "
                  "unsigned updates)");
  std::string why;
  std::optional<ReleaseStatement> statement = ReleaseStatement::Read(text, key, &why);
  if (!statement) return refuse(Printable(why));  // may quote the server's text
  if (!statement->Covers(manifest)) return refuse("the manifest does not match its signed release statement");
  // The statement must be for what was asked: another platform's or version's manifest, even a
  // well signed one, is not this release.
  const std::string platform = PathUtil::GetPlatformName().value_or("");
  if (statement->platform != platform)
    return refuse("the release statement is for platform \"" + Printable(statement->platform) + "\", not " + platform);
  if (statement->version != l.latestVersion)
    return refuse("the release statement is for version \"" + Printable(statement->version) + "\"");
  const int64_t now = LoadHotDataDll::GetTimeRandom();
  if (statement->expires <= now)
    return refuse("the release expired at " + std::to_string(statement->expires) + " (now " + std::to_string(now) +
                  ")");
  std::optional<ReleaseStatement> newest = NewestRelease(key, platform);
  if (newest && statement->released < newest->released)
    return refuse("released at " + std::to_string(statement->released) + ", before the newest release taken (" +
                  Printable(newest->version) + ", released at " + std::to_string(newest->released) +
                  "): an older release is never taken again");
  if (!newest || statement->released > newest->released) StoreNewestRelease(text);
  return true;
}

std::optional<ReleaseStatement> UpdateCheck::NewestRelease(const std::string& key, const std::string& platform) {
  const std::string path = Engine::Platform::persistentDataPath() + "/" + Format::NewestReleaseFile;
  std::string text;
  if (Engine::ReadFileInto(path, text, Format::MaxSignatureBytes)) return std::nullopt;  // none stored yet
  std::string why;
  std::optional<ReleaseStatement> stored = ReleaseStatement::Read(text, key, &why);
  // One that does not check against the release key (damaged, or of another key) floors nothing.
  if (!stored) {
    Log::Error(std::string(Format::NewestReleaseFile) + " is not a release statement of the release key (" + why +
               "); ignored");
    return std::nullopt;
  }
  if (stored->platform != platform) return std::nullopt;
  return stored;
}

void UpdateCheck::StoreNewestRelease(const std::string& text) {
  const std::string path = Engine::Platform::persistentDataPath() + "/" + Format::NewestReleaseFile;
  try {
    Engine::WriteFileAtomic(path, text, true);
  } catch (const std::exception& e) {
    Log::Error(std::string(Format::NewestReleaseFile) + " could not be stored: " + e.what());
  }
}

std::optional<bool> UpdateCheck::UseManifest(const std::string& content) {
  LoadHotDataDll& l = launcher_;
  try {
    auto manifest = GloablVersionTool::ToRemoteVersionInfo(content);
    if (!manifest) throw std::runtime_error(std::string(Format::ManifestFile) + " of " + l.latestVersion + " holds no manifest");
    l.remoteVersionInfo = manifest;
    l.dllVersionFileInfo = GloablVersionTool::CheckFileNeedDownLoad(l.hotUpdateDllName);
  } catch (const std::exception& e) {
    Log::Error("remote manifest unreadable: " + Printable(e.what()));
    return std::nullopt;
  }
  return l.dllVersionFileInfo != nullptr;
}

bool UpdateCheck::OnRequestVersionInfoFail() {
  LoadHotDataDll& l = launcher_;
  try {
    if (l.curHttpRetryCount >= l.HttpRetryCount) {
      l.UpdateRequestCallBack(false, "", 0, EUpdateError::NetError);
      return false;
    }
    ++l.curHttpRetryCount;
    return true;
  } catch (const std::exception&) {
    Log::Error("OnRequestVersionInfoFail  json error");
    l.UpdateRequestCallBack(false, "", 0, EUpdateError::JosonError);
    return false;
  }
}

void UpdateCheck::ReadLocalManifest(std::shared_ptr<VersionInfo>& into) {
  const std::string& folder = Engine::Platform::persistentDataPath();
  try {
    if (auto manifest = GloablVersionTool::ReadLocalVersion(folder)) {
      into = manifest;
      return;
    }
    Log::Error("local manifest " + folder + "/" + Format::ManifestFile + " is empty; taken as an empty manifest");
  } catch (const std::exception& e) {
    Log::Error(std::string("local manifest unreadable, taken as an empty manifest: ") + e.what());
  }
  into = std::make_shared<VersionInfo>();
  GloablVersionTool::localVersionInfo = into;
}

bool UpdateCheck::SafeVersionText(std::string_view version) {
  // A control character (CR, LF, ESC, NUL, ...) has no place in a folder name and would reach
  // the log and every address built from it.
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  return version.find('/') == std::string_view::npos && std::none_of(version.begin(), version.end(), control) &&
         PathUtil::IsSafeRelativePath(version);
}

}  // namespace Orvane
