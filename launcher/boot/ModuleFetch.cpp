#include "launcher/boot/detail/ModuleFetch.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/data/Digest.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/BrowserStorage.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/PackageArchive.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/detail/CodeImages.h"
#include "launcher/boot/detail/CopyTask.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/boot/detail/UpdateCheck.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/net/Printable.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;
using Engine::Log;

// One place a code bundle may be taken from, and what it must match.
struct ModuleFetch::Candidate {
  std::string label;                       // for the log: "stored hotupdatedll", ...
  std::string address;                     // what the bundle is read from
  std::optional<LaunchState::Module> row;  // the size and MD5 it must have; none: not checked
  bool checked = true;                     // false: the package holds no manifest to check by
  Source source = Source::Package;
  std::string version;                     // the release its row names, when known
};

namespace {

bool Failed(const Engine::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

std::string InData(const std::string& name) { return Engine::Platform::persistentDataPath() + "/" + name; }

// A regular file of the data folder, not a link to one: links there are never read through.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<LaunchState::Module> RowOf(const std::shared_ptr<VersionInfo>& manifest, const std::string& path) {
  if (!manifest) return std::nullopt;
  std::shared_ptr<VersionFileInfo> row = manifest->GetVersionFileInfo(path);
  if (!row) return std::nullopt;
  return LaunchState::Module{row->md5.str(), row->size, ""};
}

// The release a manifest's row of `path` last changed in ("" when unknown).
std::string VersionOf(const std::shared_ptr<VersionInfo>& manifest, const std::string& path) {
  if (!manifest) return "";
  std::shared_ptr<VersionFileInfo> row = manifest->GetVersionFileInfo(path);
  if (!row) return "";
  return row->version.empty() ? manifest->version : row->version.str();
}

}  // namespace

std::string ModuleFetch::Describe() const {
  if (!loaded_) return "no " + std::string(Format::ModuleBundle);
  std::string what;
  switch (loaded_->source) {
    case Source::Stored: what = loaded_->downloaded ? "the downloaded " : "the stored "; break;
    case Source::Good: what = "the last good "; break;
    case Source::Package: what = "the package's "; break;
  }
  what += Format::ModuleBundle;
  if (!loaded_->version.empty()) what += " of " + Printable(loaded_->version);
  return what + " (MD5 " + Printable(loaded_->md5.substr(0, 8)) + ")";
}

void ModuleFetch::KeepOpen(std::shared_ptr<Engine::AssetBundle> bundle) {
  static std::vector<std::shared_ptr<Engine::AssetBundle>> bundles;
  bundles.push_back(std::move(bundle));
}

std::shared_ptr<VersionInfo> ModuleFetch::LocalManifest() {
  if (!GloablVersionTool::localVersionInfo) UpdateCheck::ReadLocalManifest(GloablVersionTool::localVersionInfo);
  return GloablVersionTool::localVersionInfo;
}

std::shared_ptr<VersionInfo> ModuleFetch::PackageManifest() {
  if (packageManifestRead_) return packageManifest_;
  std::string text;
  const std::string path = Engine::Platform::packageDataPath() + "/" + Format::ManifestFile;
  if (Engine::ReadLocal(path, text)) return TakePackageManifest(nullptr);
  return TakePackageManifest(&text);
}

std::shared_ptr<VersionInfo> ModuleFetch::TakePackageManifest(const std::string* text) {
  packageManifestRead_ = true;
  if (!text) {
    Log::Warning(std::string("the package holds no ") + Format::ManifestFile + ": its code bundles are taken unchecked");
    return nullptr;
  }
  try {
    packageManifest_ = GloablVersionTool::ParseVersionInfo(*text);
  } catch (const std::exception& e) {
    Log::Error(std::string("the package's ") + Format::ManifestFile + " is unreadable: " + e.what());
  }
  // An unreadable package manifest checks nothing true: the package's bundles are refused then.
  if (!packageManifest_) packageManifest_ = std::make_shared<VersionInfo>();
  return packageManifest_;
}

#ifdef __EMSCRIPTEN__
Engine::Routine ModuleFetch::FetchPackageManifest() {
  if (packageManifestRead_) co_return;
  auto request = Engine::WebRequest::Get(Engine::Platform::packageDataPath() + "/" + Format::ManifestFile);
  request->maxBytes = Format::MaxManifestBytes;
  co_await request->Send();
  if (packageManifestRead_) co_return;
  // As PackageManifest takes a file it cannot read: the package holds none.
  if (Failed(*request)) {
    Log::Info(std::string("the package's ") + Format::ManifestFile + ": " + request->error());
    TakePackageManifest(nullptr);
    co_return;
  }
  const std::string text = request->text();
  TakePackageManifest(&text);
}
#endif

void ModuleFetch::RecordLocalRow(const std::string& md5, uint64_t size) {
  // Without a stored manifest there is nothing to bring in line (and none is made here: the
  // first-start copy brings the package's).
  if (!IsFile(InData(Format::ManifestFile))) return;
  std::shared_ptr<VersionInfo> local = LocalManifest();
  std::shared_ptr<VersionFileInfo> row = local->GetVersionFileInfo(Format::ModuleBundle);
  if (row && row->md5 == md5 && row->size == size) return;
  try {
    GloablVersionTool::localVersionInfo = local;
    GloablVersionTool::UpdateLocalVersion(std::make_shared<VersionFileInfo>(
        Format::ModuleBundle, md5, size,
        GloablVersionTool::remoteVersionInfo ? GloablVersionTool::remoteVersionInfo->version : local->version));
  } catch (const std::exception& e) {
    Log::Error(std::string("local manifest not updated for ") + Format::ModuleBundle + ": " + e.what());
  }
}

Engine::Routine ModuleFetch::OpenFirst(std::vector<Candidate>* candidates, std::string asset,
                                       std::optional<size_t>* taken, std::vector<uint8_t>* image) {
  for (size_t i = 0; i < candidates->size(); ++i) {
    const Candidate& c = (*candidates)[i];
    auto request = Engine::WebRequest::Get(c.address);
    // What the data folder holds is the app's own: a link there is not read through. A copy
    // longer than its row cannot be it, so no more of it is read.
    request->followLinks = c.source == Source::Package;
    if (c.checked && c.row) request->maxBytes = std::max<uint64_t>(c.row->size, 1);
    co_await request->Send();
    if (Failed(*request)) {
      if (request->exceededMaxBytes())
        Log::Error(c.label + " is damaged: it holds more than its row's " + std::to_string(c.row->size) + " bytes");
      else
        Log::Error(c.label + " cannot be read: " + request->error());
      continue;
    }
    const std::string& received = request->data();
    if (c.checked) {
      if (!c.row) {
        Log::Error(c.label + " has no manifest row to be checked against; passed over");
        continue;
      }
      const std::string md5 = Engine::Digest::Md5Hex(std::string_view(received));
      if (received.size() != c.row->size || md5 != c.row->md5) {
        Log::Error(c.label + " is damaged: size " + std::to_string(received.size()) + " and MD5 " + md5 +
                   " do not match its row (" + std::to_string(c.row->size) + ", " + Printable(c.row->md5) + ")");
        continue;
      }
    }
    auto opened = Engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(received.begin(), received.end()));
    std::optional<Engine::TextAsset> text = opened ? (*opened)->LoadTextAsset(asset) : std::nullopt;
    if (!text) {
      Log::Error(c.label + " cannot be used: " + (opened ? "the bundle holds no " + asset : opened.error));
      continue;
    }
    KeepOpen(*opened);
    if (!c.row) (*candidates)[i].row = LaunchState::Module{Engine::Digest::Md5Hex(std::string_view(received)), received.size(), ""};
    *image = std::move(text->bytes);
    *taken = i;
    co_return;
  }
}

Engine::Routine ModuleFetch::Download(std::shared_ptr<VersionFileInfo> row, std::string platformPath,
                                      std::string latestVersion, std::function<void()> done) {
  const std::string version = row->version.empty() ? latestVersion : row->version.str();
  const std::string md5Wanted = row->md5.str();
  bool stored = false;
  if (!row->version.empty() && !Format::SafeVersion(row->version)) {
    downloadError_ = std::string(Format::ModuleBundle) + ": refused row version \"" + Printable(row->version) + "\"";
    Log::Error(downloadError_);
  } else if (LaunchState::Load().IsSetAside(md5Wanted)) {
    downloadError_ = std::string(Format::ModuleBundle) + " " + Printable(md5Wanted) +
                     " was set aside (it did not report ready); it is not downloaded again";
    Log::Error(downloadError_);
  } else {
    RowFetch::Request request;
    request.row = row;
    request.address = PathUtil::Combine(platformPath, Format::VersionFile(version, row->path));
    // The check decided the stored module is not this one: it is downloaded.
    request.useStored = false;
    request.record = false;  // the local row is made to describe the module in use below
    request.progress = progress;
    std::shared_ptr<Engine::AssetBundle> bundle;
    std::vector<uint8_t> image;
    // The module's bundle must hold the module's image before it is stored.
    request.accept = [&bundle, &image](std::vector<uint8_t>& bytes) -> std::string {
      auto opened = Engine::AssetBundle::LoadFromMemory(std::move(bytes));
      if (!opened) return opened.error;
      std::optional<Engine::TextAsset> text = (*opened)->LoadTextAsset(Format::ModuleAsset);
      if (!text) return std::string("the bundle holds no ") + Format::ModuleAsset;
      bundle = *opened;
      image = std::move(text->bytes);
      return "";
    };
    RowFetch::Result fetched;
    co_await RowFetch::Fetch(std::move(request), &fetched);
    if (!fetched.ok) {
      Log::Error(fetched.error);
      Log::Info(Printable(row->path) + "重试下载");
      downloadError_ = fetched.error;
    } else {
      Log::Info("hotdll  size:" + std::to_string(image.size()));
      RecordLocalRow(md5Wanted, row->size);
      CodeImages::Put(Format::ModuleBundle, std::move(image));
      KeepOpen(bundle);
      loaded_ = Loaded{md5Wanted, row->size, Source::Stored, version, true};
      stored = true;
    }
  }
  if (!stored) {
    // The download failed: the local module takes its place.
    co_await Local(std::move(done), "");
    co_return;
  }
  co_await MetadataBundles();
  if (done) done();
}

Engine::Routine ModuleFetch::Local(std::function<void()> done, std::string passOver) {
#ifdef __EMSCRIPTEN__
  co_await FetchPackageManifest();
#endif
  LaunchState state = LaunchState::Load();
  bool stateChanged = false;
  const std::string storedPath = InData(Format::ModuleBundle);
  const std::string goodPath = storedPath + LaunchState::GoodCopySuffix;
  std::vector<Candidate> candidates;
  // A last good copy the record no longer names is of no use: it goes.
  if (!state.good && IsFile(goodPath)) {
    std::error_code ec;
    fs::remove(goodPath, ec);
  }
  if (IsFile(storedPath) && !packageOnly) {
    // Its release as the record knows it (the module on trial or the last good one): the local
    // manifest's row keeps the version of the file a download replaced.
    const std::optional<LaunchState::Module> row = RowOf(LocalManifest(), Format::ModuleBundle);
    std::string version = VersionOf(LocalManifest(), Format::ModuleBundle);
    for (const std::optional<LaunchState::Module>* known : {&state.trial, &state.good})
      if (row && *known && (*known)->md5 == row->md5 && !(*known)->version.empty()) version = (*known)->version;
    candidates.push_back({"stored " + std::string(Format::ModuleBundle), CopyTask::FileUri(storedPath), row, true,
                          Source::Stored, version});
  }
  if (state.good && IsFile(goodPath) && !packageOnly)
    candidates.push_back({"last good " + std::string(Format::ModuleBundle), CopyTask::FileUri(goodPath), state.good,
                          true, Source::Good, state.good->version});
  {
    std::shared_ptr<VersionInfo> package = PackageManifest();
    candidates.push_back({"package " + std::string(Format::ModuleBundle),
                          Engine::Platform::packageDataPath() + "/" + Format::ModuleBundle,
                          RowOf(package, Format::ModuleBundle), package != nullptr, Source::Package,
                          VersionOf(package, Format::ModuleBundle)});
  }
  // A module that never reported ready is set aside, and one set aside is passed over; the
  // package's stays last in line whatever happened to it, so that something runs.
  for (size_t i = 0; i < candidates.size();) {
    const Candidate& c = candidates[i];
    if (c.row && state.trial && state.trial->md5 == c.row->md5 && state.trialStarts >= LaunchState::MaxUnreadyStarts) {
      const std::string cause = "loaded on " + std::to_string(state.trialStarts) + " starts in a row without reporting ready";
      Log::Error(c.label + " " + Printable(c.row->md5) + " was " + cause + ": set aside, the previous good module runs");
      state.SetAside(c.row->md5, c.version, cause);
      stateChanged = true;
    }
    if (c.row && c.source != Source::Package && state.IsSetAside(c.row->md5)) {
      std::error_code ec;
      fs::remove(c.source == Source::Stored ? storedPath : goodPath, ec);
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // A module whose trial cannot be recorded this start does not run untried: the next in line.
    if (c.row && c.source != Source::Package && !passOver.empty() && c.row->md5 == passOver) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  if (stateChanged) state.SaveOrLog();
  std::optional<size_t> taken;
  std::vector<uint8_t> image;
  co_await OpenFirst(&candidates, Format::ModuleAsset, &taken, &image);
  if (taken) {
    const Candidate& c = candidates[*taken];
    CodeImages::Put(Format::ModuleBundle, std::move(image));
    loaded_ = Loaded{c.row->md5, c.row->size, c.source, c.version, false};
    if (c.source != Source::Stored && IsFile(storedPath) && !packageOnly) {
      // The stored module was damaged: it goes, and the manifest row below makes the next check
      // download it again.
      std::error_code ec;
      fs::remove(storedPath, ec);
    }
    RecordLocalRow(c.row->md5, c.row->size);
  }
  co_await MetadataBundles();
  if (done) done();
}

Engine::Routine ModuleFetch::MetadataBundles() {
#ifdef __EMSCRIPTEN__
  co_await FetchPackageManifest();
#endif
  for (const Format::MetadataImage& entry : Format::MetadataImages) {
    std::vector<Candidate> candidates;
    const std::string storedPath = InData(entry.bundle);
    if (IsFile(storedPath) && !packageOnly)
      candidates.push_back({std::string("stored ") + entry.bundle, CopyTask::FileUri(storedPath),
                            RowOf(LocalManifest(), entry.bundle), true, Source::Stored, ""});
    std::shared_ptr<VersionInfo> package = PackageManifest();
    candidates.push_back({std::string("package ") + entry.bundle, Engine::Platform::packageDataPath() + "/" + entry.bundle,
                          RowOf(package, entry.bundle), package != nullptr, Source::Package, ""});
    std::optional<size_t> taken;
    std::vector<uint8_t> image;
    co_await OpenFirst(&candidates, entry.image, &taken, &image);
    if (taken) CodeImages::Put(entry.image, std::move(image));
  }
}

bool ModuleFetch::BeginTrial() {
  if (!loaded_) return true;
  LaunchState state = LaunchState::Load();
  if (state.trial && state.trial->md5 == loaded_->md5) {
    ++state.trialStarts;
  } else {
    state.trial = LaunchState::Module{loaded_->md5, loaded_->size, loaded_->version};
    state.trialStarts = 1;
  }
  state.trialReady = false;
  ready_ = proved_ = false;
  try {
#ifdef __EMSCRIPTEN__
    // The data folder lives in the browser's storage: a save it refused for want of room is a
    // full disk, and what this start stored does not last.
    if (Engine::BrowserStorage::QuotaExceeded())
      throw std::runtime_error("the browser's storage quota is used up (" + Engine::BrowserStorage::SaveError() + ")");
#endif
    state.Save();
    return true;
  } catch (const std::exception& e) {
    // Without the record a module that crashes at its start would crash every start: only one
    // that proved itself before, or the package's own, runs unrecorded.
    const bool proven = loaded_->source == Source::Package || (state.good && state.good->md5 == loaded_->md5);
    Log::Error(std::string(LaunchState::FileName) + " could not be stored (" + e.what() + "): " +
               (proven ? "the module runs without its trial recorded"
                       : std::string(Format::ModuleBundle) + " " + loaded_->md5 +
                             " is not run untried; the last good module runs instead"));
    return proven;
  }
}

std::string ModuleFetch::LoadedMd5() const { return loaded_ ? loaded_->md5 : std::string(); }

bool ModuleFetch::SetAsideLoaded(const std::string& cause) {
  // The package's module is the last in line: nothing runs in its place.
  if (!loaded_ || loaded_->source == Source::Package) return false;
  LaunchState state = LaunchState::Load();
  state.SetAside(loaded_->md5, loaded_->version, cause);
  state.SaveOrLog();
  Log::Error(std::string(Format::ModuleBundle) + " " + loaded_->md5 + " set aside (" + cause + "): the next module in line runs");
  return true;
}

void ModuleFetch::MarkReady() {
  if (!loaded_ || ready_) return;
  ready_ = true;
  LaunchState state = LaunchState::Load();
  if (state.trial && state.trial->md5 == loaded_->md5) {
    state.trialReady = true;
    state.SaveOrLog();
  }
  Log::Info(std::string(Format::ModuleBundle) + " " + loaded_->md5 + " reported ready");
}

void ModuleFetch::Proved() {
  if (!loaded_ || !ready_ || proved_) return;
  proved_ = true;
  LaunchState state = LaunchState::Load();
  if (!state.trial || state.trial->md5 != loaded_->md5) return;  // recorded already
  state.trial.reset();
  state.trialStarts = 0;
  state.trialReady = false;
  if (loaded_->source == Source::Stored && !(state.good && state.good->md5 == loaded_->md5)) {
    if (std::optional<std::string> failed = KeepGoodCopy()) {
      Log::Error(std::string("the last good ") + Format::ModuleBundle + " could not be kept: " + *failed);
    } else {
      state.good = LaunchState::Module{loaded_->md5, loaded_->size, loaded_->version};
    }
  }
  state.SaveOrLog();
  Log::Info(std::string(Format::ModuleBundle) + " " + loaded_->md5 + " ran well: kept as the last good module");
}

std::optional<std::string> ModuleFetch::KeepGoodCopy() const {
  // A copy of its own, not a second name of the stored file: a change made to the one in place
  // must not reach the other. Checked as it is read, so a stored file changed since it was
  // loaded is not kept.
  const std::string stored = InData(Format::ModuleBundle);
  std::string bytes;
  if (std::optional<Engine::FileError> failed = Engine::ReadFileInto(stored, bytes, loaded_->size, Engine::FollowLinks::No))
    return stored + ": " + failed->reason();
  if (bytes.size() != loaded_->size || Engine::Digest::Md5Hex(std::string_view(bytes)) != loaded_->md5)
    return stored + " changed since it was loaded";
  try {
    Engine::WriteFileAtomic(stored + LaunchState::GoodCopySuffix, bytes, /*flush=*/true, Engine::OwnerOnlyFile);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

}  // namespace Orvane
