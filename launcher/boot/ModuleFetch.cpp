#include "launcher/boot/ModuleFetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/data/Digest.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/PartFile.h"
#include "engine/platform/Platform.h"
#include "engine/platform/ThreadPool.h"
#include "launcher/boot/CopyTask.h"
#include "launcher/boot/LaunchReport.h"
#include "launcher/boot/LaunchState.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/boot/UpdateCheck.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/ui/start/UIGameStart.h"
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
  return LaunchState::Module{row->md5.str(), row->size};
}

// "bytes FIRST-LAST/TOTAL": FIRST and TOTAL, or none for any other text.
std::optional<std::pair<uint64_t, uint64_t>> ContentRange(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  auto number = [&text](char stop) -> std::optional<uint64_t> {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || (stop && (end == text.data() + text.size() || *end != stop))) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()) + (stop ? 1 : 0));
    return value;
  };
  auto first = number('-');
  auto last = first ? number('/') : std::nullopt;
  auto total = last ? number('\0') : std::nullopt;
  if (!total || !text.empty() || *last < *first || *last >= *total) return std::nullopt;
  return std::make_pair(*first, *total);
}

// Writes all of `bytes` to `fd`; false with errno on failure.
// Digests a buffer that fills from the front, on a thread of its own, as far as the main thread
// says the bytes are in place: the digest of a download keeps pace with its arrival instead of
// following it. The buffer must not move while this lives.
class ArrivingMd5 {
 public:
  explicit ArrivingMd5(const uint8_t* base) : base_(base), thread_([this] { Run(); }) {}
  ~ArrivingMd5() { Stop(); }
  ArrivingMd5(const ArrivingMd5&) = delete;
  ArrivingMd5& operator=(const ArrivingMd5&) = delete;

  // Bytes [0, upTo) of the buffer are in place.
  void Available(size_t upTo) {
    {
      std::lock_guard lock(mutex_);
      available_ = upTo;
    }
    changed_.notify_one();
  }
  // The digest of everything made available; "" when digesting failed.
  std::string Finish() {
    Stop();
    return failed_ ? std::string() : md5_.Hex();
  }

 private:
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void Run() {
    size_t hashed = 0;
    for (;;) {
      size_t upTo = 0;
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return available_ > hashed || finishing_; });
        upTo = available_;
        last = finishing_;
      }
      if (upTo == hashed) {
        if (last) return;
        continue;
      }
      try {
        md5_.Update(std::string_view(reinterpret_cast<const char*>(base_) + hashed, upTo - hashed));
      } catch (const std::exception&) {
        failed_ = true;
      }
      hashed = upTo;
    }
  }

  const uint8_t* base_;
  Engine::Digest::Md5Stream md5_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t available_ = 0;
  bool finishing_ = false;
  bool failed_ = false;  // written by the thread, read after it is joined
  std::thread thread_;
};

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

std::shared_ptr<VersionInfo> ModuleFetch::LocalManifest() {
  if (!launcher_.localVersionInfo) UpdateCheck::ReadLocalManifest(launcher_.localVersionInfo);
  return launcher_.localVersionInfo;
}

std::shared_ptr<VersionInfo> ModuleFetch::PackageManifest() {
  if (packageManifestRead_) return packageManifest_;
  packageManifestRead_ = true;
  std::string text;
  const std::string path = Engine::Platform::packageDataPath() + "/" + Format::ManifestFile;
  if (Engine::ReadFileInto(path, text)) {
    Log::Warning(std::string("the package holds no ") + Format::ManifestFile + ": its code bundles are taken unchecked");
    return nullptr;
  }
  try {
    packageManifest_ = GloablVersionTool::ParseVersionInfo(text);
  } catch (const std::exception& e) {
    Log::Error(std::string("the package's ") + Format::ManifestFile + " is unreadable: " + e.what());
  }
  // An unreadable package manifest checks nothing true: the package's bundles are refused then.
  if (!packageManifest_) packageManifest_ = std::make_shared<VersionInfo>();
  return packageManifest_;
}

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
        Format::ModuleBundle, md5, size, launcher_.remoteVersionInfo ? launcher_.remoteVersionInfo->version : local->version));
  } catch (const std::exception& e) {
    Log::Error(std::string("local manifest not updated for ") + Format::ModuleBundle + ": " + e.what());
  }
}

void ModuleFetch::Progress(uint64_t done, uint64_t total) {
  launcher_.downloadedBytes = done;
  launcher_.downloadSize = total;
  LaunchReport& report = LaunchReport::Get();
  report.downloadedBytes = done;
  report.downloadSize = total;
  if (launcher_.uiGameStart)
    if (UIGameStart* screen = launcher_.uiGameStart->GetComponent<UIGameStart>()) screen->ShowProgress(done, total);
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
    if (!c.row) (*candidates)[i].row = LaunchState::Module{Engine::Digest::Md5Hex(std::string_view(received)), received.size()};
    *image = std::move(text->bytes);
    *taken = i;
    co_return;
  }
}

Engine::Routine ModuleFetch::Download(std::shared_ptr<VersionFileInfo> row, std::string platformPath,
                                      std::function<void()> done) {
  const std::string version = row->version.empty() ? launcher_.latestVersion : row->version.str();
  const std::string address = PathUtil::Combine(platformPath, Format::VersionFile(version, row->path));
  const std::string md5Wanted = row->md5.str();
  LaunchState state = LaunchState::Load();
  bool stored = false;
  if (!row->version.empty() && !UpdateCheck::SafeVersionText(row->version)) {
    Log::Error(std::string(Format::ModuleBundle) + ": refused row version \"" + Printable(row->version) + "\"");
  } else if (state.IsSetAside(md5Wanted)) {
    Log::Error(std::string(Format::ModuleBundle) + " " + Printable(md5Wanted) +
               " was set aside (it did not report ready); it is not downloaded again");
  } else {
    const std::string final = InData(Format::ModuleBundle);
    const std::string part = final + "." + md5Wanted + ".part";
    // Parts of other modules are of no use any more.
    std::error_code ec;
    const std::string partPrefix = std::string(Format::ModuleBundle) + ".";
    for (const auto& entry : fs::directory_iterator(Engine::Platform::persistentDataPath(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(partPrefix) && name.ends_with(".part") && entry.path() != fs::path(part))
        fs::remove(entry.path(), ec);
    }
    // The bytes kept by an interrupted download of this very module, read back and digested.
    std::vector<uint8_t> bytes;
    Engine::Digest::Md5Stream md5;
    auto append = [&bytes](std::string_view piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); };
    try {
      // The whole bundle is held once: room for all of it from the start.
      bytes.reserve(row->size);
      Engine::PreferHugePages(bytes.data(), bytes.capacity());
    } catch (const std::exception&) {
    }
    // A part is the launcher's own file: anything else under its name (a link planted there) is
    // removed, never written through.
    if (std::error_code linkEc; fs::exists(fs::symlink_status(part, linkEc)) && !IsFile(part)) {
      Log::Warning(part + " is not a file of the launcher's (a link?); removed");
      fs::remove(part, linkEc);
    }
    if (IsFile(part)) {
      std::string keptBytes;
      if (!Engine::ReadFileInto(part, keptBytes, row->size, Engine::FollowLinks::No) && keptBytes.size() < row->size)
        append(keptBytes);
    }
    // With all of the bundle's room held, the digest runs beside the transfer; else here, piece
    // by piece.
    const bool beside = bytes.capacity() >= row->size;
    std::unique_ptr<ArrivingMd5> hasher;
    if (beside) {
      hasher = std::make_unique<ArrivingMd5>(bytes.data());
      hasher->Available(bytes.size());
    } else {
      md5.Update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    uint64_t kept = bytes.size();
    // Written as it arrives, so that the bytes survive an interruption and the flush before the
    // rename has little left to wait for.
    Engine::PartFile file;
    file.writeBack = true;  // flushed before the rename
    if (!file.Open(part, kept, Engine::OwnerOnlyFile)) {
      Log::Error(std::string(Format::ModuleBundle) + ": cannot write " + part + ": " + std::strerror(errno));
      ::unlink(part.c_str());
    } else {
      auto request = Engine::WebRequest::Get(address);
      // A larger transfer is stopped. A limit of 0 would mean none: a row of size 0 lets one byte
      // through, which the size check then refuses.
      request->maxBytes = std::max<uint64_t>(row->size, 1);
      request->timeout = DownloadTimeout(row->size);
      HttpTool::Instance()->LimitStalls(*request);
      if (kept > 0) {
        request->SetRequestHeader("Range", "bytes=" + std::to_string(kept) + "-");
        Log::Info(std::string(Format::ModuleBundle) + ": resuming after " + std::to_string(kept) + " of " +
                  std::to_string(row->size) + " bytes");
      }
      Progress(kept, row->size);
      bool started = false;
      std::string refused;  // why the body was refused; empty while it is taken
      Engine::WebRequest* r = request.get();
      request->bodySink = [&, r](std::string_view piece) {
        if (!started) {
          started = true;
          if (r->responseCode() == 206) {
            auto range = ContentRange(r->GetResponseHeader("Content-Range"));
            if (!range || range->first != kept || range->second != row->size) {
              refused = "the server answered the range with \"" + Printable(r->GetResponseHeader("Content-Range")) + "\"";
              return false;
            }
          } else if (kept > 0) {
            // The server ignored the range: the whole file comes again.
            Log::Info(std::string(Format::ModuleBundle) + ": the server sent the whole file; starting again");
            if (hasher) hasher = std::make_unique<ArrivingMd5>(bytes.data());  // the old one ends first
            bytes.clear();
            md5 = Engine::Digest::Md5Stream();
            kept = 0;
            if (!file.Restart()) {
              refused = std::string("cannot write ") + part + ": " + std::strerror(errno);
              return false;
            }
          }
        }
        if (bytes.size() + piece.size() > row->size) {
          refused = "more bytes than the row's size";
          return false;
        }
        if (!file.Append(piece)) {
          refused = std::string("cannot write ") + part + ": " + std::strerror(errno);
          return false;
        }
        append(piece);
        if (hasher) hasher->Available(bytes.size());
        else md5.Update(piece);
        Progress(bytes.size(), row->size);
        return true;
      };
      co_await request->Send();
      // A body longer than its row is not the module: nothing of it is kept to resume from.
      if (refused.empty() && request->exceededMaxBytes()) refused = "more bytes than the row's size";
      if (!refused.empty())
        Log::Error(std::string(Format::ModuleBundle) + " from " + Printable(Engine::AddressForLog(address)) +
                   " refused: " + refused);
      if (Failed(*request)) {
        Log::Info(Printable(row->path) + "重试下载");
        // What arrived stays for the next attempt to resume from; a refused body does not.
        if (!refused.empty() || bytes.empty()) file.Remove();
        else file.Close();
      } else {
        const std::string got = hasher ? hasher->Finish() : md5.Hex();
        const uint64_t receivedSize = bytes.size();
        const bool matches = receivedSize == row->size && got == row->md5;
        // The flush of a matching file waits on the disk, so it runs on a worker (with a
        // descriptor of its own) while the bundle is opened here and frames go on.
        Engine::Task flush;
        if (matches) {
          const int own = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
          flush = Engine::ThreadPool::Run([own, part] {
            Engine::UniqueFd hold(own);
            if (own < 0 || Engine::AtomicFileDetail::syncFile(own) != 0)
              throw fs::filesystem_error("flush failed", part, std::error_code(errno, std::generic_category()));
          });
        }
        auto opened = matches
                          ? Engine::AssetBundle::LoadFromMemory(std::move(bytes))
                          : Engine::Result<std::shared_ptr<Engine::AssetBundle>>::Fail(
                                "size " + std::to_string(receivedSize) + " and MD5 " + got +
                                " do not match the manifest row (" + std::to_string(row->size) + ", " + row->md5 + ")");
        std::optional<Engine::TextAsset> image = opened ? (*opened)->LoadTextAsset(Format::ModuleAsset) : std::nullopt;
        co_await flush;
        if (!image) {
          Log::Error(Printable(std::string(Format::ModuleBundle) + " from " + Engine::AddressForLog(address) + " refused: " +
                               (opened ? std::string("the bundle holds no ") + Format::ModuleAsset : opened.error)));
          // A refused download is a failed one.
          Log::Info(Printable(row->path) + "重试下载");
          file.Remove();
        } else {
          Log::Info("hotdll  size:" + std::to_string(image->bytes.size()));
          try {
            // The bundle is stored as received (what the row's MD5 describes): flushed, renamed
            // into place, the rename flushed with the folder; then the local manifest lists it.
            if (flush.isFaulted()) std::rethrow_exception(flush.exception());
            file.Commit(final);
            Engine::SyncFolder(Engine::Platform::persistentDataPath());
            RecordLocalRow(row->md5.str(), row->size);
            LoadHotDataDll::s_assetDatas()[Format::ModuleBundle] = std::move(image->bytes);
            KeepOpen(*opened);
            loaded_ = Loaded{row->md5.str(), row->size, Source::Stored};
            stored = true;
          } catch (const std::exception& e) {
            Log::Error(std::string(Format::ModuleBundle) + " could not be stored: " + e.what());
            file.Remove();
          }
        }
      }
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
  LaunchState state = LaunchState::Load();
  bool stateChanged = false;
  const std::string storedPath = InData(Format::ModuleBundle);
  const std::string goodPath = storedPath + LaunchState::GoodCopySuffix;
  std::vector<Candidate> candidates;
  if (IsFile(storedPath))
    candidates.push_back({"stored " + std::string(Format::ModuleBundle), CopyTask::FileUri(storedPath),
                          RowOf(LocalManifest(), Format::ModuleBundle), true, Source::Stored});
  if (state.good && IsFile(goodPath))
    candidates.push_back({"last good " + std::string(Format::ModuleBundle), CopyTask::FileUri(goodPath), state.good,
                          true, Source::Good});
  {
    std::shared_ptr<VersionInfo> package = PackageManifest();
    candidates.push_back({"package " + std::string(Format::ModuleBundle),
                          Engine::Platform::packageDataPath() + "/" + Format::ModuleBundle,
                          RowOf(package, Format::ModuleBundle), package != nullptr, Source::Package});
  }
  // A module that never reported ready is set aside, and one set aside is passed over; the
  // package's stays last in line whatever happened to it, so that something runs.
  for (size_t i = 0; i < candidates.size();) {
    const Candidate& c = candidates[i];
    if (c.row && state.trial && state.trial->md5 == c.row->md5 && state.trialStarts >= LaunchState::MaxUnreadyStarts) {
      Log::Error(c.label + " " + Printable(c.row->md5) + " was loaded on " + std::to_string(state.trialStarts) +
                 " starts in a row without reporting ready: set aside, the previous good module runs");
      state.SetAside(c.row->md5);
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
    LoadHotDataDll::s_assetDatas()[Format::ModuleBundle] = std::move(image);
    loaded_ = Loaded{c.row->md5, c.row->size, c.source};
    if (c.source != Source::Stored && IsFile(storedPath)) {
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
  for (const Format::MetadataImage& entry : Format::MetadataImages) {
    std::vector<Candidate> candidates;
    const std::string storedPath = InData(entry.bundle);
    if (IsFile(storedPath))
      candidates.push_back({std::string("stored ") + entry.bundle, CopyTask::FileUri(storedPath),
                            RowOf(LocalManifest(), entry.bundle), true, Source::Stored});
    std::shared_ptr<VersionInfo> package = PackageManifest();
    candidates.push_back({std::string("package ") + entry.bundle, Engine::Platform::packageDataPath() + "/" + entry.bundle,
                          RowOf(package, entry.bundle), package != nullptr, Source::Package});
    std::optional<size_t> taken;
    std::vector<uint8_t> image;
    co_await OpenFirst(&candidates, entry.image, &taken, &image);
    if (taken) LoadHotDataDll::s_assetDatas()[entry.image] = std::move(image);
  }
}

bool ModuleFetch::BeginTrial() {
  if (!loaded_) return true;
  LaunchState state = LaunchState::Load();
  if (state.trial && state.trial->md5 == loaded_->md5) {
    ++state.trialStarts;
  } else {
    state.trial = LaunchState::Module{loaded_->md5, loaded_->size};
    state.trialStarts = 1;
  }
  state.trialReady = false;
  ready_ = proved_ = false;
  try {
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
      state.good = LaunchState::Module{loaded_->md5, loaded_->size};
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
