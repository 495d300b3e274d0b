#pragma once
// PartFile: a download's file while its bytes arrive, beside its target under a name of its own
// (a resumable "x.part", or a temporary name RemoveAtomicLeftovers knows), put in place by
// rename once whole, so that the target's name only ever holds a whole file.
//
//   PartFile part;
//   if (!part.OpenTemporary(target, OwnerOnlyFile)) ... errno ...
//   while (more) if (!part.Append(piece)) ... errno ...
//   part.Commit(target);          // or part.Remove() when the transfer failed
//
// With writeBack set, the bytes are started on their way to the disk every WriteBackBytes while
// the rest arrives, so a flush before the rename (Sync) has little left to wait for; a file that
// is not flushed is better off without (starting the write-back can wait on a busy disk).
// Closing keeps the file: a part may be resumed by the next attempt; Remove drops it. One thread
// at a time; not copyable.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"
#include "engine/platform/File.h"

namespace Engine {

class ORVANE_API PartFile {
 public:
  static constexpr uint64_t WriteBackBytes = 4 << 20;
  bool writeBack = false;  // start the write-back every WriteBackBytes; set before Append

  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() = default;  // closes; the file stays

  // Opens `path` for writing after its first `keep` bytes (created with `mode` when missing; what
  // lies past `keep` is cut off). False, with errno, when that fails.
  bool Open(const std::string& path, uint64_t keep, unsigned mode);
  // Creates a new temporary file beside `target` ("<target>.tmp-<pid>-<n>"). False, with errno.
  bool OpenTemporary(const std::string& target, unsigned mode);
  // Writes `piece` at the end. False, with errno, when the write fails.
  bool Append(std::string_view piece);
  // Drops every byte written (a server that sent the whole file again). False, with errno.
  bool Restart();
  // Forces the bytes to the disk (AtomicFileDetail::syncFile). False, with errno.
  bool Sync();

  // Closes the file and renames it over `target`; no flush (Sync before, SyncFolder after for a
  // file a power loss must not take back). Throws std::filesystem::filesystem_error naming
  // `target` ("PartFile: ...") and removes the file when either fails.
  void Commit(const std::string& target);
  // Closes the file and removes it; nothing when none is open.
  void Remove();
  // Closes the file, which stays for a later attempt.
  void Close() { fd_.reset(); }

  bool isOpen() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }  // of the file opened last
  uint64_t size() const { return size_; }            // bytes kept and written

 private:
  UniqueFd fd_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t writtenBackTo_ = 0;  // where the write-back started so far reaches
};

}  // namespace Engine
