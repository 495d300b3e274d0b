/*
 * Makes the compressed copies and patches of a release, with the index that lists them. MakeDeltas
 * collects earlier releases, reads their differing files as patch bases, and queues one
 * compression per file plus one patch per base. RunJobs fills in the results on several threads,
 * taking over an earlier delta file when Reuse proves that it still decodes to the same bytes. The
 * results are then walked in the order they were queued, so the order of files, then bases, must
 * stay the same in both passes. Nothing is written to disk here: the caller gets the files, the
 * index text and the report lines.
 */
#include "tools/publish/Deltas.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "engine/data/Digest.h"
#include "engine/platform/File.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/version/GloablVersionTool.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
// One decimal place, so 1 of 3 gives "33.3 %"; a whole of 0 gives "0.0 %" instead of dividing by
// zero.
std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// An earlier release: its version and manifest.
struct Earlier {
  std::string version;
  std::shared_ptr<VersionInfo> manifest;
};

// An earlier file a patch may start from.
struct Base {
  std::string version;  // the newest earlier release that holds it
  std::string md5;
  std::string bytes;
};

// One piece of zstd work: the compressed copy of a file (no base) or a patch to it.
struct Job {
  const PublishedFile* file = nullptr;
  std::string md5;           // of the file
  const Base* base = nullptr;
  std::string name;          // below the version folder
  std::vector<uint8_t> out;  // the copy or patch
  bool reused = false;       // taken from an earlier delta folder
  bool skipped = false;      // the launcher could not take it: not made
  std::string error;
};

// The first `count` releases of the list before `version` whose folder holds a manifest.
std::vector<Earlier> EarlierReleases(const fs::path& platformFolder, const std::vector<ChannelVersion>& list,
                                     const std::string& version, int32_t count) {
  std::vector<Earlier> earlier;
  // Starting with `version` itself keeps a release from being its own base, and repeated entries
  // are taken once. With count 2 and the list 1.3, 1.2, 1.2, 1.1, publishing 1.3 yields 1.2 and
  // 1.1.
  std::set<std::string> seen{version};
  for (const ChannelVersion& entry : list) {
    // Only releases with a readable manifest count, so skipped entries do not use up the limit; a
    // count of 0 stops at once.
    if (static_cast<int32_t>(earlier.size()) >= count) break;
    if (!seen.insert(entry.version).second) continue;
    try {
      // The version becomes a folder name below, so it is checked before it is joined to the path.
      // A bad entry is passed over and does not end the publish.
      CheckVersion(Format::VersionListFile, entry.version);
    } catch (const PublishError&) {
      continue;
    }
    const fs::path folder = platformFolder / entry.version;
    std::error_code ec;
    if (!fs::is_regular_file(folder / Format::ManifestFile, ec)) continue;
    std::shared_ptr<VersionInfo> manifest;
    try {
      manifest = GloablVersionTool::ParseVersionInfo(ReadInputText("--server", folder / Format::ManifestFile));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-publish: note: %s: unreadable (%s); no patches from it\n",
                   (folder / Format::ManifestFile).c_str(), e.what());
      continue;
    }
    if (manifest) earlier.push_back({entry.version, manifest});
  }
  return earlier;
}

// The delta file `name` of an earlier folder, when it decodes (from `base`, or alone) to `file`.
std::optional<std::vector<uint8_t>> Reuse(const std::vector<fs::path>& folders, const std::string& name,
                                          const PublishedFile& file, const Base* base) {
  for (const fs::path& folder : folders) {
    const fs::path path = folder / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link is never taken as a delta file, even when it
    // points to a regular one.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
    std::string bytes;
    if (Engine::ReadFileInto(path.string(), bytes, file.bytes.size() + 1024, Engine::FollowLinks::No)) continue;
    try {
      // The name alone is not trusted: the delta is decoded in full and compared piece by piece
      // with the wanted file, `at` being the offset reached. The first differing piece stops the
      // decoding, and the next folder is tried. Running out of memory also just moves on, and in
      // the end the delta is made anew.
      DeltaDecoder decoder(file.bytes.size(), base ? std::string_view(base->bytes) : std::string_view());
      uint64_t at = 0;
      const std::string why = decoder.Feed(bytes, [&](std::span<const uint8_t> piece) {
        if (!std::equal(piece.begin(), piece.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at))) return false;
        at += piece.size();
        return true;
      });
      if (why.empty() && decoder.Finish().empty()) return std::vector<uint8_t>(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
    }
  }
  return std::nullopt;
}

// Runs the jobs on a few threads (zstd's level 19 is slow; its memory grows with the window).
void RunJobs(std::vector<Job>& jobs, const std::vector<fs::path>& reuseFrom) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic counter hands each index to one thread, and a thread touches only its own job, so
    // the vector needs no lock. It must not grow or shrink while the threads run.
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& job = jobs[i];
      try {
        if (std::optional<std::vector<uint8_t>> kept = Reuse(reuseFrom, job.name, *job.file, job.base)) {
          job.out = std::move(*kept);
          job.reused = true;
        } else if (job.base) {
          job.out = DeltaCodec::MakePatch(Bytes(job.base->bytes), job.file->bytes);
        } else {
          job.out = DeltaCodec::Compress(job.file->bytes);
        }
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the process, so its text is kept in
        // the job and MakeDeltas throws it after the join.
        job.error = e.what();
      }
    }
  };
  // hardware_concurrency may return 0 when unknown, which the clamp raises to 1. The calling
  // thread works too: with 8 cores and 3 jobs, two threads are started besides it.
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(threads, jobs.size()); ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace

Deltas MakeDeltas(const fs::path& platformFolder, const std::vector<ChannelVersion>& list, const std::string& version,
                  const std::vector<PublishedFile>& files, int32_t fromReleases) {
  Deltas deltas;
  const std::vector<Earlier> earlier = EarlierReleases(platformFolder, list, version, fromReleases);
  // Where made deltas may lie already: the earlier releases' folders and the one being replaced.
  std::vector<fs::path> reuseFrom{platformFolder / version};
  for (const Earlier& e : earlier) reuseFrom.push_back(platformFolder / e.version);

  // The bases of each path: every other file an earlier release has there, read once, newest
  // release first.
  std::map<std::string, std::vector<std::unique_ptr<Base>>> bases;
  std::set<std::string> paths;
  for (const PublishedFile& file : files) paths.insert(file.path);
  std::string names;
  for (const Earlier& e : earlier) {
    names += (names.empty() ? "" : ", ") + e.version;
    for (const std::shared_ptr<VersionFileInfo>& row : e.manifest->infoList) {
      const std::string path = row->path.str();
      if (!paths.count(path)) continue;
      std::vector<std::unique_ptr<Base>>& known = bases[path];
      // Content that stayed the same over several releases is one base, under the first release
      // met. If 1.2 and 1.1 hold the same file, only 1.2 is named and one patch is made.
      if (std::any_of(known.begin(), known.end(), [&](const auto& b) { return b->md5 == row->md5; })) continue;
      // The version folder holds every file of its release; a tree made otherwise, the row's.
      fs::path source = platformFolder / e.version / path;
      std::error_code ec;
      if (!fs::is_regular_file(fs::symlink_status(source, ec)) && !row->version.empty())
        source = platformFolder / Format::VersionFile(row->version.view(), path);
      std::string bytes;
      // A base must match its row in both size and MD5, since launchers would apply the patch to
      // exactly those bytes. Reading up to one byte past the row's size is enough to tell that a
      // file is too long.
      if (Engine::ReadFileInto(source.string(), bytes, row->size + 1, Engine::FollowLinks::No) ||
          bytes.size() != row->size || Engine::Digest::Md5Hex(std::string_view(bytes)) != row->md5) {
        std::fprintf(stderr, "orvane-publish: note: %s is not the file its row of %s names; no patch from it\n",
                     source.c_str(), e.version.c_str());
        continue;
      }
      // Jobs keep raw pointers to bases; holding each base by unique_ptr keeps its address fixed
      // while the vector grows.
      known.push_back(std::make_unique<Base>(Base{e.version, row->md5.str(), std::move(bytes)}));
    }
  }

  std::vector<Job> jobs;
  for (const PublishedFile& file : files) {
    const std::string md5 = Engine::Digest::Md5Hex(file.bytes);
    // Empty files get no job; the result loop skips them as well, or `at` would point to another
    // file's job.
    if (file.bytes.empty()) continue;
    Job copy;
    copy.file = &file;
    copy.md5 = md5;
    copy.name = Format::CompressedFile(file.path, md5);
    jobs.push_back(std::move(copy));
    for (const std::unique_ptr<Base>& base : bases[file.path]) {
      // The file has not changed since that release, so there is nothing to patch.
      if (base->md5 == md5) continue;
      Job job;
      job.file = &file;
      job.md5 = md5;
      job.base = base.get();
      job.name = Format::PatchFile(file.path, base->md5, md5);
      // A patch whose window the launcher's decoder refuses would only ever be passed over.
      job.skipped = DeltaCodec::PatchWindowLog(base->bytes.size(), file.bytes.size()) > DeltaDecoder::DefaultWindowLogMax;
      jobs.push_back(std::move(job));
    }
  }
  // Skipped jobs stay behind in `jobs` with their fields intact, because the report below still
  // reads them. The others are moved out, in order.
  std::vector<Job> work;
  for (Job& job : jobs)
    if (!job.skipped) work.push_back(std::move(job));
  RunJobs(work, reuseFrom);
  // Checked before any result is used: one failed job ends the whole call.
  for (const Job& job : work)
    if (!job.error.empty()) throw PublishError("delta " + job.name + ": " + job.error);

  deltas.lines.push_back("deltas: patches from " + (names.empty() ? std::string("no earlier release") : names) +
                         " (--delta-from " + std::to_string(fromReleases) + "), kept below " +
                         Percent(static_cast<uint64_t>(MaxPatchShare * 1000), 1000) + " of the compressed copy");
  PatchIndex index;
  index.version = version;
  size_t at = 0;
  for (const PublishedFile& file : files) {
    if (file.bytes.empty()) continue;
    // Each file's first job is its compressed copy, and its patches follow directly.
    const Job& copy = work[at++];
    PatchIndex::Row row{file.path, copy.md5, file.bytes.size(), 0, {}};
    std::string line = "  " + file.path + ": ";
    if (copy.out.size() < file.bytes.size()) {
      row.compressed = copy.out.size();
      deltas.files.push_back({copy.name, copy.out});
      line += "compressed " + std::to_string(copy.out.size()) + " bytes (" + Percent(copy.out.size(), file.bytes.size()) + ")";
    } else {
      line += "no compressed copy (zstd makes it no smaller)";
    }
    // A patch competes with what a launcher would download otherwise: the compressed copy, or the
    // file itself when there is none. For a file of 1000 bytes with a copy of 400, a patch of 100
    // bytes counts as 25.0 %; without the copy it would be 10.0 %.
    const uint64_t measure = row.compressed ? row.compressed : file.bytes.size();
    // Also steps past patches that are not kept, so that `at` ends on the next file's copy.
    for (; at < work.size() && work[at].file == &file; ++at) {
      const Job& patch = work[at];
      const std::string share = Percent(patch.out.size(), measure) + (row.compressed ? " of the compressed copy" : " of the file");
      line += "; patch from " + patch.base->version + " " + std::to_string(patch.out.size()) + " bytes (" + share;
      if (static_cast<double>(patch.out.size()) < MaxPatchShare * static_cast<double>(measure) &&
          patch.out.size() < file.bytes.size()) {
        row.patches.push_back({patch.base->md5, patch.out.size()});
        deltas.files.push_back({patch.name, patch.out});
        line += patch.reused ? ", kept from before)" : ")";
      } else {
        line += ", not kept)";
      }
    }
    for (const Job& job : jobs)
      if (job.skipped && job.file == &file)
        line += "; no patch from " + job.base->version + " (its window is past the launcher's memory cap)";
    // A file with neither a copy nor a patch gets no index row, though its report line is still
    // added.
    if (row.compressed || !row.patches.empty()) index.rows.push_back(std::move(row));
    deltas.lines.push_back(std::move(line));
  }
  deltas.indexText = index.Text();
  deltas.files.push_back({Format::PatchIndexFile, std::vector<uint8_t>(deltas.indexText.begin(), deltas.indexText.end())});
  return deltas;
}

}  // namespace Orvane::Publish
