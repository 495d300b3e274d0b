#include "launcher/fetch/RowFetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/data/Digest.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/PartFile.h"
#include "engine/platform/Platform.h"
#include "engine/platform/ThreadPool.h"
#include "launcher/fetch/DiskSpace.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

namespace fs = std::filesystem;
using Engine::Log;

namespace {

bool Failed(const Engine::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

// A regular file, not a link to one: links in the data folder are never read through.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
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

// The stored copy's bytes when it is the row's file; none otherwise.
std::optional<std::vector<uint8_t>> StoredCopy(const std::string& path, const VersionFileInfo& row) {
  if (!IsFile(path)) return std::nullopt;
  std::string text;
  if (Engine::ReadFileInto(path, text, std::max<uint64_t>(row.size, 1), Engine::FollowLinks::No)) return std::nullopt;
  if (text.size() != row.size || Engine::Digest::Md5Hex(std::string_view(text)) != row.md5) return std::nullopt;
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Removes the parts of earlier downloads of the same file (other MD5s): of no use any more.
void RemoveOtherParts(const std::string& stored, const std::string& part) {
  const fs::path folder = fs::path(stored).parent_path();
  const std::string prefix = fs::path(stored).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".part") && entry.path() != fs::path(part)) fs::remove(entry.path(), ec);
  }
}

}  // namespace

int32_t RowFetch::DownloadTimeout(uint64_t size) {
  const uint64_t limit = std::numeric_limits<int32_t>::max();
  const uint64_t atSlowestRate = size / DownloadSlowestRate + (size % DownloadSlowestRate != 0);
  return static_cast<int32_t>(std::min(limit, DownloadFloorSeconds + std::min(atSlowestRate, limit)));
}

std::string RowFetch::StoredPath(const VersionFileInfo& row) {
  return Engine::Platform::persistentDataPath() + "/" + row.path.str();
}

Engine::Routine RowFetch::Fetch(Request request, Result* result) {
  *result = Result{};
  const std::shared_ptr<VersionFileInfo> row = request.row;
  if (!row) {
    result->error = "no manifest row";
    co_return;
  }
  const std::string name = Printable(row->path);
  if (!PathUtil::IsSafeRelativePath(row->path)) {
    result->error = "refused row path \"" + name + "\"";
    co_return;
  }
  const std::string stored = StoredPath(*row);
  const std::string md5Wanted = row->md5.str();
  auto progress = [&request](uint64_t done, uint64_t total) {
    if (request.progress) request.progress(done, total);
  };
  if (request.useStored) {
    if (std::optional<std::vector<uint8_t>> copy = StoredCopy(stored, *row)) {
      std::string refusal = request.accept ? request.accept(*copy) : std::string();
      if (refusal.empty()) {
        result->ok = true;
        result->bytes = std::move(*copy);
        co_return;
      }
      Log::Error("stored " + name + " refused: " + refusal);
    }
  }
  if (request.address.empty()) {
    result->error = "the stored " + name + " is not the file its row names, and there is nowhere to download it from";
    co_return;
  }
  try {
    Engine::CreateFolders(fs::path(stored).parent_path().string());
  } catch (const std::exception& e) {
    result->error = name + ": " + e.what();
    co_return;
  }
  const std::string part = stored + "." + md5Wanted + ".part";
  RemoveOtherParts(stored, part);
  // A part is the launcher's own file: anything else under its name (a link planted there) is
  // removed, never written through.
  if (std::error_code ec; fs::exists(fs::symlink_status(part, ec)) && !IsFile(part)) {
    Log::Warning(part + " is not a file of the launcher's (a link?); removed");
    fs::remove(part, ec);
  }
  // The bytes kept by an interrupted download of this very file, read back and digested.
  std::vector<uint8_t> bytes;
  Engine::Digest::Md5Stream md5;
  auto append = [&bytes](std::string_view piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); };
  try {
    // The whole file is held once: room for all of it from the start.
    bytes.reserve(row->size);
    Engine::PreferHugePages(bytes.data(), bytes.capacity());
  } catch (const std::exception&) {
  }
  if (IsFile(part)) {
    std::string keptBytes;
    if (!Engine::ReadFileInto(part, keptBytes, row->size, Engine::FollowLinks::No) && keptBytes.size() < row->size)
      append(keptBytes);
  }
  // With all of the file's room held, the digest runs beside the transfer; else here, piece by
  // piece.
  std::unique_ptr<ArrivingMd5> hasher;
  if (bytes.capacity() >= row->size) {
    hasher = std::make_unique<ArrivingMd5>(bytes.data());
    hasher->Available(bytes.size());
  } else {
    md5.Update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  uint64_t kept = bytes.size();
  // Room for the rest of the file and a margin, or nothing is started.
  if (std::string room = DiskSpace::Shortfall(fs::path(stored).parent_path().string(), row->size - kept); !room.empty()) {
    result->error = name + ": " + room;
    co_return;
  }
  // Written as it arrives, so that the bytes survive an interruption and the flush before the
  // rename has little left to wait for.
  Engine::PartFile file;
  file.writeBack = true;  // flushed before the rename
  if (!file.Open(part, kept, Engine::OwnerOnlyFile)) {
    result->error = name + ": cannot write " + part + ": " + std::strerror(errno);
    ::unlink(part.c_str());
    co_return;
  }
  auto transfer = Engine::WebRequest::Get(request.address);
  // A larger transfer is stopped. A limit of 0 would mean none: a row of size 0 lets one byte
  // through, which the size check then refuses.
  transfer->maxBytes = std::max<uint64_t>(row->size, 1);
  transfer->timeout = DownloadTimeout(row->size);
  HttpTool::Instance()->LimitStalls(*transfer);
  if (kept > 0) {
    transfer->SetRequestHeader("Range", "bytes=" + std::to_string(kept) + "-");
    Log::Info(name + ": resuming after " + std::to_string(kept) + " of " + std::to_string(row->size) + " bytes");
  }
  progress(kept, row->size);
  bool started = false;
  std::string refused;  // why the body was refused; empty while it is taken
  Engine::WebRequest* r = transfer.get();
  transfer->bodySink = [&, r](std::string_view piece) {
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
        Log::Info(name + ": the server sent the whole file; starting again");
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
    progress(bytes.size(), row->size);
    return true;
  };
  co_await transfer->Send();
  const std::string from = name + " from " + Printable(Engine::AddressForLog(request.address));
  // A body longer than its row is not the file: nothing of it is kept to resume from.
  if (refused.empty() && transfer->exceededMaxBytes()) refused = "more bytes than the row's size";
  if (Failed(*transfer)) {
    // What arrived stays for the next attempt to resume from; a refused body does not.
    if (!refused.empty() || bytes.empty()) file.Remove();
    else file.Close();
    result->error = from + (refused.empty() ? " failed: " + Printable(transfer->error()) : " refused: " + refused);
    co_return;
  }
  const std::string got = hasher ? hasher->Finish() : md5.Hex();
  if (bytes.size() != row->size || got != row->md5) {
    file.Remove();
    result->error = from + " refused: size " + std::to_string(bytes.size()) + " and MD5 " + got +
                    " do not match the manifest row (" + std::to_string(row->size) + ", " + Printable(row->md5) + ")";
    co_return;
  }
  // The flush waits on the disk, so it runs on a worker (with a descriptor of its own) while the
  // caller looks at the bytes here and frames go on.
  const int own = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  Engine::Task flush = Engine::ThreadPool::Run([own, part] {
    Engine::UniqueFd hold(own);
    if (own < 0 || Engine::AtomicFileDetail::syncFile(own) != 0)
      throw fs::filesystem_error("flush failed", part, std::error_code(errno, std::generic_category()));
  });
  std::string refusal = request.accept ? request.accept(bytes) : std::string();
  co_await flush;
  if (!refusal.empty()) {
    file.Remove();
    result->error = from + " refused: " + refusal;
    co_return;
  }
  try {
    // Stored as received (what the row's MD5 describes): flushed, renamed into place, the rename
    // flushed with the folder; then the local manifest lists it.
    if (flush.isFaulted()) std::rethrow_exception(flush.exception());
    file.Commit(stored);
    Engine::SyncFolder(fs::path(stored).parent_path().string());
  } catch (const std::exception& e) {
    file.Remove();
    result->error = name + " could not be stored: " + e.what();
    co_return;
  }
  if (request.record && GloablVersionTool::localVersionInfo) {
    try {
      GloablVersionTool::UpdateLocalVersion(row);
    } catch (const std::exception& e) {
      Log::Error("local manifest not updated for " + name + ": " + e.what());
    }
  }
  result->ok = true;
  result->downloaded = true;
  result->bytes = std::move(bytes);
}

}  // namespace Orvane
