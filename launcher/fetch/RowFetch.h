#pragma once
// RowFetch: one file of a release brought into the persistent data folder as its manifest row
// describes it, checked, as a frame routine. The launcher fetches the module with it; a module
// fetches its content the same way:
//
//   RowFetch::Request request;
//   request.row = remoteRow;                          // size and MD5 it must have; its path names the file
//   request.address = platformPath + "/1.0.1/slotmachine";
//   RowFetch::Result result;
//   co_await RowFetch::Fetch(std::move(request), &result);
//   if (result.ok) Use(result.bytes); else Log(result.error);
//
//   stored      the stored copy (persistent data folder + "/" + row path) is taken when its size
//               and MD5 match the row (read without following a link, no more than the row's
//               size); no transfer then
//   room        before a download starts, the data folder must have room for what is left to
//               download and a margin (DiskSpace.h); otherwise nothing is started
//   ways        otherwise the file is brought the first of these ways that works, each tried
//               after the one before failed, with one log line naming the cause:
//                 patch       when the release's patch index (UseDeltas) has a patch to the row's
//                             file from the stored copy, and that copy is the file its local
//                             manifest row names (size, then its bytes' MD5 on a worker, before
//                             the patch is asked for): the patch, applied as it arrives with the
//                             decoder's memory capped (windowLogMax)
//                 compressed  when the index has one: the compressed copy, decoded as it arrives
//                 plain       the file itself, from `address`
//               A decoded file is written as it comes to a temporary file beside the stored one
//               and checked like a plain one. Every way's transfer is written as it arrives to a
//               part file of its own ("<stored>.<md5>.part", "<stored>.<md5>.zst.part",
//               "<stored>.<base md5>-<md5>.patch.part"), so that an interrupted one resumes with
//               a range request from the bytes kept (a server that ignores the range sends it
//               whole); stopped beyond its size (the row's, or the index's for a patch or a
//               copy), on a stall (HttpTool's low-speed limit) or past DownloadTimeout of its
//               size; refused unless the file it gives matches the row's size and MD5 (and
//               `accept` takes it); then flushed, renamed into place and its folder flushed;
//               with `record`, the row goes into the local manifest. Progress counts the bytes
//               of the way under way as they arrive.
//   failure     nothing partial is trusted: a refused body leaves nothing, a cut-off one only its
//               part file to resume from; `error` says why the last way failed, naming the file
//
// Row paths must be safe relative paths (no "..", no empty part, no backslash, no NUL). Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"
#include "launcher/fetch/DeltaCodec.h"

namespace Orvane {

struct PatchIndex;
class VersionFileInfo;

class ORVANE_API RowFetch {
 public:
  struct Request {
    std::shared_ptr<VersionFileInfo> row;  // what the file must be; its path names the stored file
    std::string address;                   // where it is downloaded from; "": the stored copy or nothing
    // Called with the checked bytes before they are stored: "" takes them, anything else is why
    // they are refused (a failed fetch; nothing is stored). It may move the bytes out.
    std::function<std::string(std::vector<uint8_t>& bytes)> accept;
    // Bytes so far and in all, as they arrive (the kept part of a resumed download included).
    std::function<void(uint64_t done, uint64_t total)> progress;
    bool record = true;      // put the row into the local manifest once the file is stored
    bool useStored = true;   // take a stored copy that matches the row without a transfer
    bool useDeltas = true;   // try the release's patch and compressed copy before the plain file
    // The decoder's memory cap for a patch or a compressed copy, a power of 2 (bytes of window):
    // one that asks for more is refused, and the next way taken.
    int windowLogMax = DeltaDecoder::DefaultWindowLogMax;
  };
  // How the file came.
  enum class Way { Stored, Patch, Compressed, Plain };
  struct Result {
    bool ok = false;
    bool downloaded = false;     // false: the stored copy matched
    Way way = Way::Stored;       // the way that brought it (when ok)
    uint64_t transferred = 0;    // bytes that arrived over the network, every way tried
    std::vector<uint8_t> bytes;  // the file (what `accept` left of it)
    std::string error;           // why it failed; "" when ok
  };

  // The download's time-out, seconds, for a row of `size` bytes: DownloadFloorSeconds plus the
  // size at DownloadSlowestRate, rounded up; at most INT32_MAX.
  //   30 s for 0 bytes, 31 s for 16 KiB, 350 s for 5 MiB.
  static constexpr int32_t DownloadFloorSeconds = 30;
  static constexpr uint64_t DownloadSlowestRate = 16 * 1024;  // bytes per second
  static int32_t DownloadTimeout(uint64_t size);

  // The path the row's file is stored under: persistent data folder + "/" + row path.
  static std::string StoredPath(const VersionFileInfo& row);

  // The deltas every fetch may use: the patch index of the release the update check took and
  // the address of that release's folder (its files lie below it). None (the default, and after
  // UseDeltas(nullptr, "")): plain files only.
  static void UseDeltas(std::shared_ptr<const PatchIndex> index, std::string folder);
  static std::shared_ptr<const PatchIndex> Deltas();
  // "patch", "compressed file", "plain file", "stored copy".
  static const char* WayName(Way way);
  // The routine; `result` must outlive it.
  static Engine::Routine Fetch(Request request, Result* result);
};

}  // namespace Orvane
