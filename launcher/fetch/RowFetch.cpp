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
#include <set>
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
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/DiskSpace.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;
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

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// The browser build has no threads: the bytes are digested as they are said to be in place, on
// the main thread, which keeps the digest's pace with the arrival all the same.
class ArrivingMd5 {
 public:
  explicit ArrivingMd5(const uint8_t* base) : base_(base) {}
  ArrivingMd5(const ArrivingMd5&) = delete;
  ArrivingMd5& operator=(const ArrivingMd5&) = delete;

  void Available(size_t upTo) {
    if (upTo <= hashed_ || failed_) return;
    try {
      md5_.Update(std::string_view(reinterpret_cast<const char*>(base_) + hashed_, upTo - hashed_));
    } catch (const std::exception&) {
      failed_ = true;
    }
    hashed_ = upTo;
  }
  std::string Finish() { return failed_ ? std::string() : md5_.Hex(); }

 private:
  const uint8_t* base_;
  Engine::Digest::Md5Stream md5_;
  size_t hashed_ = 0;
  bool failed_ = false;
};
#else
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
#endif

// The row's file as it arrives: held whole, as its caller takes it, and digested as it comes;
// beside it on a thread of its own when the room for all of it could be held from the start (the
// buffer then never moves), else here, piece by piece. A file that is received is appended; one
// that is decoded is decoded straight into its room, made at once (the row's size and a byte more,
// so that a frame that gives more is told).
class Arrival {
 public:
  // Throws std::bad_alloc when `decoding` and the room cannot be had.
  Arrival(uint64_t size, bool decoding) : decoding_(decoding) {
    if (decoding) {
      bytes_.reserve(size + 1);
      Engine::PreferHugePages(bytes_.data(), bytes_.capacity());
      bytes_.resize(size + 1);
    } else {
      try {
        bytes_.reserve(size);
        Engine::PreferHugePages(bytes_.data(), bytes_.capacity());
      } catch (const std::exception&) {
      }
    }
    if (bytes_.capacity() >= size) hasher_ = std::make_unique<ArrivingMd5>(bytes_.data());
  }
  // A received piece.
  void Append(std::string_view piece) {
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    if (hasher_) hasher_->Available(bytes_.size());
    else md5_.Update(piece);
  }
  // The room to decode into, and then: bytes [0, upTo) of it are in place.
  std::span<uint8_t> Room() { return bytes_; }
  void Decoded(uint64_t upTo) {
    decoded_ = upTo;
    hasher_->Available(upTo);
  }
  // Forgets what arrived: the file comes again from its first byte.
  void Restart() {
    if (hasher_) hasher_ = std::make_unique<ArrivingMd5>(bytes_.data());  // the old one ends first
    if (!decoding_) bytes_.clear();
    decoded_ = 0;
    md5_ = Engine::Digest::Md5Stream();
  }
  std::string Md5() { return hasher_ ? hasher_->Finish() : md5_.Hex(); }
  uint64_t size() const { return decoding_ ? decoded_ : bytes_.size(); }
  // The file's bytes, once it is whole.
  std::vector<uint8_t>& bytes() {
    if (decoding_) bytes_.resize(decoded_);  // never grows: stays in place
    return bytes_;
  }

 private:
  bool decoding_;
  std::vector<uint8_t> bytes_;  // before the hasher, which reads it until it ends
  std::unique_ptr<ArrivingMd5> hasher_;
  Engine::Digest::Md5Stream md5_;
  uint64_t decoded_ = 0;
};

// The stored copy's bytes when it is the file of `md5` and `size`; none otherwise.
std::optional<std::string> StoredFile(const std::string& path, std::string_view md5, uint64_t size) {
  if (!IsFile(path)) return std::nullopt;
  std::string text;
  if (Engine::ReadFileInto(path, text, std::max<uint64_t>(size, 1), Engine::FollowLinks::No)) return std::nullopt;
  if (text.size() != size || Engine::Digest::Md5Hex(std::string_view(text)) != md5) return std::nullopt;
  return text;
}

// Removes the parts of earlier downloads of the same file that none of `keep` names (of other
// MD5s, or patches from other bases): of no use any more.
void RemoveOtherParts(const std::string& stored, const std::set<std::string>& keep) {
  const fs::path folder = fs::path(stored).parent_path();
  const std::string prefix = fs::path(stored).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".part") && !keep.count(entry.path().string())) fs::remove(entry.path(), ec);
  }
}

// What the process-wide deltas hold.
struct DeltaState {
  std::shared_ptr<const PatchIndex> index;
  std::string folder;
};
DeltaState& CurrentDeltas() {
  static DeltaState deltas;
  return deltas;
}

// One way of bringing a row's file.
struct Plan {
  RowFetch::Way way = RowFetch::Way::Plain;
  std::string what;      // for the log: "the patch", "the compressed file", "the plain file"
  std::string address;   // what is downloaded
  std::string part;      // where what arrives is kept, for a resume
  uint64_t size = 0;     // the most the transfer may bring
  // A patch's base: the stored copy must be the file of this MD5 and size (checked before the
  // patch is asked for); its bytes then.
  std::string baseMd5;
  uint64_t baseSize = 0;
  std::string base;
};

// How a way ended.
struct Outcome {
  bool ok = false;
  bool skipped = false;                   // not tried: `error` says why (a patch's base is not the file)
  std::unique_ptr<Arrival> file;          // the row's file, checked
  std::unique_ptr<Engine::PartFile> out;  // it on disk: the plain transfer's part, or the decoded temporary
  uint64_t transferred = 0;               // bytes that came over the network
  std::string error;                      // why it failed
};

// What the ways share.
struct Job {
  std::shared_ptr<VersionFileInfo> row;
  std::string name;    // the row path, printable
  std::string stored;  // where the file goes
  int windowLogMax = DeltaDecoder::DefaultWindowLogMax;
  std::function<void(uint64_t, uint64_t)> progress;
};

// The ways for the row, in the order they are tried; the plain file last, always. Logs why a
// patch the index has for the row cannot be used.
std::vector<Plan> Ways(const RowFetch::Request& request, const Job& job) {
  const VersionFileInfo& row = *job.row;
  const std::string md5 = row.md5.str();
  std::vector<Plan> plans;
  const DeltaState& deltas = CurrentDeltas();
  // MD5s go into file names and addresses: only the plain form is taken.
  const PatchIndex::Row* entry = request.useDeltas && deltas.index && PatchIndex::IsMd5Text(md5)
                                     ? deltas.index->Find(row.path.view(), md5, row.size)
                                     : nullptr;
  if (entry && !entry->patches.empty()) {
    std::string why;
    std::shared_ptr<VersionFileInfo> local =
        GloablVersionTool::localVersionInfo ? GloablVersionTool::localVersionInfo->GetVersionFileInfo(row.path.view())
                                            : nullptr;
    const PatchIndex::Patch* patch = nullptr;
    if (!local) {
      why = "the local manifest has no row for it";
    } else if (local->md5 == md5) {
      why = "its local row names this very file, which is not stored whole";
    } else if (!(patch = entry->From(local->md5.view()))) {
      why = "none from the MD5 of its local row, " + Printable(local->md5);
    } else if (!IsFile(job.stored)) {
      why = "there is no stored copy";
    } else if (std::error_code ec; fs::file_size(job.stored, ec) != local->size || ec) {
      why = "the stored copy is not the file its local row names";
    } else {
      // Its bytes are checked on a worker before the patch is asked for (Transfer).
      plans.push_back({RowFetch::Way::Patch, "the patch",
                       PathUtil::Combine(deltas.folder, Format::PatchFile(row.path.view(), local->md5.view(), md5)),
                       job.stored + "." + local->md5.str() + "-" + md5 + ".patch.part", patch->size, local->md5.str(),
                       local->size, {}});
    }
    if (!why.empty()) Log::Info(job.name + ": no patch (" + why + ")");
  }
  if (entry && entry->compressed > 0)
    plans.push_back({RowFetch::Way::Compressed, "the compressed file",
                     PathUtil::Combine(deltas.folder, Format::CompressedFile(row.path.view(), md5)),
                     job.stored + "." + md5 + ".zst.part", entry->compressed, {}, 0, {}});
  plans.push_back({RowFetch::Way::Plain, "the plain file", request.address, job.stored + "." + md5 + ".part", row.size,
                   {}, 0, {}});
  return plans;
}

// The stored copy a patch starts from, read and digested on a worker (a large module takes a
// while): its bytes when they are the file of `md5` and `size`.
struct BaseCheck {
  std::string path, md5;
  uint64_t size = 0;
  std::string bytes;
  bool ok = false;
};

// One way's transfer, as Fetch describes it; `out` must outlive it.
Engine::Routine Transfer(const Job* job, Plan* plan, Outcome* out) {
  const VersionFileInfo& row = *job->row;
  const bool decoding = plan->way != RowFetch::Way::Plain;
  const std::string& part = plan->part;
  // What the way's failures are told by: the row's path for the plain file, the way's name else.
  const std::string& label = decoding ? plan->what : job->name;
  // A patch's base is checked before the patch is asked for: one that is not its row's file costs
  // no transfer. The check's state is shared, so that a routine ended meanwhile leaves it sound.
  std::shared_ptr<BaseCheck> check;
  Engine::Task checking;
  if (plan->way == RowFetch::Way::Patch) {
    check = std::make_shared<BaseCheck>(BaseCheck{job->stored, plan->baseMd5, plan->baseSize, {}, false});
    checking = Engine::ThreadPool::Run([check] {
      if (std::optional<std::string> bytes = StoredFile(check->path, check->md5, check->size)) {
        check->bytes = std::move(*bytes);
        check->ok = true;
      }
    });
  }
  // Meanwhile the room for the file (a large one takes a while to be had).
  std::unique_ptr<Arrival> arrival;
  try {
    arrival = std::make_unique<Arrival>(row.size, decoding);
  } catch (const std::bad_alloc&) {
    out->error = label + " could not be decoded: out of memory for " + std::to_string(row.size) + " bytes";
    co_return;  // a check under way goes on with its own state, and is dropped
  }
  if (check) {
    co_await checking;
    if (!check->ok) {
      out->skipped = true;
      out->error = "the stored copy is not the file its local row names";
      co_return;
    }
    plan->base = std::move(check->bytes);
  }
  std::unique_ptr<DeltaDecoder> decoder;
  try {
    if (decoding) decoder = std::make_unique<DeltaDecoder>(row.size, std::string_view(plan->base), job->windowLogMax);
  } catch (const std::bad_alloc&) {
    out->error = label + " could not be decoded: out of memory";
    co_return;
  }
  // A part is the launcher's own file: anything else under its name (a link planted there) is
  // removed, never written through.
  if (std::error_code ec; fs::exists(fs::symlink_status(part, ec)) && !IsFile(part)) {
    Log::Warning(part + " is not a file of the launcher's (a link?); removed");
    fs::remove(part, ec);
  }
  auto file = std::make_unique<Engine::PartFile>();         // the transfer, as it arrives
  auto decodedFile = std::make_unique<Engine::PartFile>();  // a decoded file, as it comes
  if (decoding) {
    decodedFile->writeBack = true;  // flushed before the rename
    if (!decodedFile->OpenTemporary(job->stored, Engine::OwnerOnlyFile)) {
      out->error = label + ": cannot write beside " + job->stored + ": " + std::strerror(errno);
      co_return;
    }
  }
  // Each piece of the transfer: kept in the part, then the file's bytes (or decoded into them).
  std::string refused;  // why the body was refused; empty while it is taken
  uint64_t received = 0;  // the transfer's bytes in the part so far
  auto take = [&](std::string_view piece) -> bool {
    if (received + piece.size() > plan->size) {
      refused = "more bytes than its size";
      return false;
    }
    received += piece.size();
    if (!decoder) {
      arrival->Append(piece);
      return true;
    }
    const uint64_t from = decoder->decoded();
    if (std::string why = decoder->FeedInto(piece, arrival->Room()); !why.empty()) {
      refused = why;
      return false;
    }
    // What the piece gave: digested beside, and written out as it comes.
    const uint64_t upTo = decoder->decoded();
    arrival->Decoded(upTo);
    const std::string_view made(reinterpret_cast<const char*>(arrival->Room().data()) + from, upTo - from);
    if (!made.empty() && !decodedFile->Append(made)) {
      refused = std::string("cannot write ") + decodedFile->path() + ": " + std::strerror(errno);
      return false;
    }
    return true;
  };
  // Starts the file again from its first byte (a server that sent the whole of it).
  auto restart = [&]() -> bool {
    received = 0;
    arrival->Restart();
    if (decoder) {
      decoder->Restart();
      if (!decodedFile->Restart()) return false;
    }
    return file->Restart();
  };

  // The bytes kept by an interrupted transfer of this very way, taken first.
  uint64_t kept = 0;
  if (IsFile(part)) {
    std::string keptBytes;
    if (!Engine::ReadFileInto(part, keptBytes, plan->size, Engine::FollowLinks::No) && keptBytes.size() < plan->size &&
        take(keptBytes)) {
      kept = keptBytes.size();
    } else if (received > 0) {
      // A kept part that does not decode is no start: it goes, and the transfer starts afresh.
      Log::Info(job->name + ": the kept part of " + plan->what + " is refused (" + refused + "); starting again");
      refused.clear();
      if (decoder) decoder->Restart();
      if (decoder && !decodedFile->Restart()) {
        out->error = label + ": cannot write " + decodedFile->path() + ": " + std::strerror(errno);
        decodedFile->Remove();
        co_return;
      }
      arrival->Restart();
      received = 0;
    }
  }
  // Written as it arrives, so that the bytes survive an interruption.
  file->writeBack = !decoding;  // the plain file's part is the file: flushed before the rename
  if (!file->Open(part, kept, Engine::OwnerOnlyFile)) {
    out->error = label + ": cannot write " + part + ": " + std::strerror(errno);
    ::unlink(part.c_str());
    decodedFile->Remove();
    co_return;
  }
  auto transfer = Engine::WebRequest::Get(plan->address);
  // A larger transfer is stopped. A limit of 0 would mean none: a size of 0 lets one byte
  // through, which the size check then refuses.
  transfer->maxBytes = std::max<uint64_t>(plan->size, 1);
  transfer->timeout = RowFetch::DownloadTimeout(plan->size);
  HttpTool::Instance()->LimitStalls(*transfer);
  if (kept > 0) {
    transfer->SetRequestHeader("Range", "bytes=" + std::to_string(kept) + "-");
    Log::Info(job->name + ": resuming " + (decoding ? plan->what + " " : std::string()) + "after " + std::to_string(kept) +
              " of " + std::to_string(plan->size) + " bytes");
  }
  if (job->progress) job->progress(kept, plan->size);
  bool started = false;
  Engine::WebRequest* r = transfer.get();
  transfer->bodySink = [&, r](std::string_view piece) {
    if (!started) {
      started = true;
      if (r->responseCode() == 206) {
        auto range = ContentRange(r->GetResponseHeader("Content-Range"));
        if (!range || range->first != kept || range->second != plan->size) {
          refused = "the server answered the range with \"" + Printable(r->GetResponseHeader("Content-Range")) + "\"";
          return false;
        }
      } else if (kept > 0) {
        // The server ignored the range: the whole file comes again.
        Log::Info(job->name + ": the server sent the whole " + (decoding ? plan->what.substr(4) : "file") +
                  "; starting again");
        kept = 0;
        if (!restart()) {
          refused = std::string("cannot write ") + part + ": " + std::strerror(errno);
          return false;
        }
      }
    }
    if (!file->Append(piece)) {
      refused = std::string("cannot write ") + part + ": " + std::strerror(errno);
      return false;
    }
    out->transferred += piece.size();
    if (!take(piece)) return false;
    if (job->progress) job->progress(received, plan->size);
    return true;
  };
  co_await transfer->Send();
  const std::string from = label + " from " + Printable(Engine::AddressForLog(plan->address));
  // A body longer than its size is not the file: nothing of it is kept to resume from.
  if (refused.empty() && transfer->exceededMaxBytes()) refused = "more bytes than its size";
  if (Failed(*transfer) || !refused.empty()) {
    // What arrived stays for the next attempt to resume from; a refused body does not.
    if (!refused.empty() || received == 0) file->Remove();
    else file->Close();
    decodedFile->Remove();
    out->error = from + (refused.empty() ? " failed: " + Printable(transfer->error()) : " refused: " + refused);
    co_return;
  }
  if (decoder) {
    if (std::string why = decoder->Finish(); !why.empty()) {
      file->Remove();
      decodedFile->Remove();
      out->error = from + " refused: " + why;
      co_return;
    }
    decoder.reset();  // the base goes
    file->Remove();   // the transfer has served: the decoded file is what is kept
  }
  const std::string got = arrival->Md5();
  if (arrival->size() != row.size || got != row.md5) {
    file->Remove();
    decodedFile->Remove();
    out->error = from + " refused: size " + std::to_string(arrival->size()) + " and MD5 " + got +
                 " do not match the manifest row (" + std::to_string(row.size) + ", " + Printable(row.md5) + ")";
    co_return;
  }
  out->ok = true;
  out->file = std::move(arrival);
  out->out = decoding ? std::move(decodedFile) : std::move(file);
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

void RowFetch::UseDeltas(std::shared_ptr<const PatchIndex> index, std::string folder) {
  DeltaState& deltas = CurrentDeltas();
  deltas.index = index && !folder.empty() ? std::move(index) : nullptr;
  deltas.folder = deltas.index ? std::move(folder) : std::string();
}

std::shared_ptr<const PatchIndex> RowFetch::Deltas() { return CurrentDeltas().index; }

const char* RowFetch::WayName(Way way) {
  switch (way) {
    case Way::Stored:
      return "stored copy";
    case Way::Patch:
      return "patch";
    case Way::Compressed:
      return "compressed file";
    case Way::Plain:
      return "plain file";
  }
  return "";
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
  Job job{row, name, StoredPath(*row), request.windowLogMax, request.progress};
  if (request.useStored) {
    if (std::optional<std::string> copy = StoredFile(job.stored, row->md5.view(), row->size)) {
      std::vector<uint8_t> bytes(copy->begin(), copy->end());
      copy.reset();
      std::string refusal = request.accept ? request.accept(bytes) : std::string();
      if (refusal.empty()) {
        result->ok = true;
        result->bytes = std::move(bytes);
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
    Engine::CreateFolders(fs::path(job.stored).parent_path().string());
  } catch (const std::exception& e) {
    result->error = name + ": " + e.what();
    co_return;
  }
  std::vector<Plan> plans = Ways(request, job);
  {
    std::set<std::string> parts;
    for (const Plan& plan : plans) parts.insert(plan.part);
    RemoveOtherParts(job.stored, parts);
  }
  {
    // Room for what is left of the file and a margin, or nothing is started (a plain download's
    // kept part counts as arrived).
    std::error_code ec;
    const uint64_t kept = fs::file_size(plans.back().part, ec);
    const uint64_t left = !ec && kept < row->size ? row->size - kept : row->size;
    if (std::string room = DiskSpace::Shortfall(fs::path(job.stored).parent_path().string(), left); !room.empty()) {
      result->error = name + ": " + room;
      co_return;
    }
  }
  Outcome outcome;
  const Plan* taken = nullptr;
  for (size_t i = 0; i < plans.size(); ++i) {
    outcome = Outcome{};
    co_await Transfer(&job, &plans[i], &outcome);
    result->transferred += outcome.transferred;
    if (outcome.ok) {
      taken = &plans[i];
      break;
    }
    // Another way follows: this one's failure is one line, and the fetch goes on.
    if (outcome.skipped) Log::Info(name + ": no patch (" + outcome.error + ")");
    else if (i + 1 < plans.size()) Log::Info(name + ": " + outcome.error + "; " + plans[i + 1].what + " instead");
  }
  if (!taken) {
    result->error = outcome.error;
    co_return;
  }
  std::vector<uint8_t>& bytes = outcome.file->bytes();
  Engine::PartFile& file = *outcome.out;
  const std::string from = name + " from " + Printable(Engine::AddressForLog(taken->address));
  // The flush waits on the disk, so it runs on a worker (with a descriptor of its own) while the
  // caller looks at the bytes here and frames go on.
  const int own = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  const std::string written = file.path();
  Engine::Task flush = Engine::ThreadPool::Run([own, written] {
    Engine::UniqueFd hold(own);
    if (own < 0 || Engine::AtomicFileDetail::syncFile(own) != 0)
      throw fs::filesystem_error("flush failed", written, std::error_code(errno, std::generic_category()));
  });
  std::string refusal = request.accept ? request.accept(bytes) : std::string();
  co_await flush;
  if (!refusal.empty()) {
    file.Remove();
    result->error = from + " refused: " + refusal;
    co_return;
  }
  try {
    // Stored as the row's MD5 describes it: flushed, renamed into place, the rename flushed with
    // the folder; then the local manifest lists it.
    if (flush.isFaulted()) std::rethrow_exception(flush.exception());
    file.Commit(job.stored);
    Engine::SyncFolder(fs::path(job.stored).parent_path().string());
  } catch (const std::exception& e) {
    file.Remove();
    result->error = name + " could not be stored: " + e.what();
    co_return;
  }
  // The file is in place: what other ways kept to resume from is of no use any more.
  for (const Plan& plan : plans) {
    std::error_code ec;
    if (IsFile(plan.part)) fs::remove(plan.part, ec);
  }
  if (taken->way != Way::Plain)
    Log::Info(name + ": came as a " + WayName(taken->way) + ", " + std::to_string(outcome.transferred) +
              " bytes for a file of " + std::to_string(row->size) + " bytes" +
              (result->transferred != outcome.transferred
                   ? " (" + std::to_string(result->transferred) + " transferred in all)"
                   : std::string()));
  if (request.record && GloablVersionTool::localVersionInfo) {
    try {
      GloablVersionTool::UpdateLocalVersion(row);
    } catch (const std::exception& e) {
      Log::Error("local manifest not updated for " + name + ": " + e.what());
    }
  }
  result->ok = true;
  result->downloaded = true;
  result->way = taken->way;
  result->bytes = std::move(bytes);
}

}  // namespace Orvane
