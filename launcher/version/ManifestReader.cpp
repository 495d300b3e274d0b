#include "launcher/version/detail/ManifestReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/data/ByteScan.h"
#include "engine/data/Csv.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/ThreadPool.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/Printable.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {
namespace {

constexpr std::string_view ManifestName = Orvane::ReleaseFormat::ManifestFile;

// A part is at least this long unless the caller says otherwise: shorter ones cost more in
// hand-over than they save.
constexpr size_t MinPartBytes = size_t{256} << 10;

std::runtime_error RowError(size_t line, const std::string& what) {
  return std::runtime_error(std::string(ManifestName) + " line " + std::to_string(line) + ": " +
                            what);
}

void LogRefused(size_t line, std::string_view path) {
  // A row must name a place inside the data folder; others are left out of the manifest.
  Engine::Log::Error(std::string(ManifestName) + " line " + std::to_string(line) +
                     ": refused row path \"" + Printable(path) +
                     "\" (it must be relative, without \".\" or \"..\" parts, empty parts, backslashes or NUL)");
}

// Plain decimal digits only: no sign, no blanks, no exponent, at most 2^64 - 1 (leading zeros
// are digits too). from_chars takes no blank or '+' and, for an unsigned type, no '-'; all of
// the text must be digits.
bool ParseSize(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  uint64_t v = 0;
  auto [stop, error] = std::from_chars(text.data(), end, v, 10);
  if (error != std::errc() || stop != end) return false;
  value = v;
  return true;
}

enum class RowCheck { Row, Refused, Bad };

// What the record is: a row to keep, a row refused for its path, or a bad one (`problem` then
// says why). `size` receives the row's size.
RowCheck CheckRow(const std::vector<std::string_view>& fields, uint64_t& size, std::string& problem) {
  if (fields.size() < 3) {
    problem = "a row needs path, md5 and size, found " + std::to_string(fields.size()) + " field(s)";
    return RowCheck::Bad;
  }
  if (!ParseSize(fields[2], size)) {
    problem = "size \"" + std::string(fields[2]) + "\" is not an unsigned 64-bit decimal number";
    return RowCheck::Bad;
  }
  return PathUtil::IsSafeRelativePath(fields[0]) ? RowCheck::Row : RowCheck::Refused;
}

// About how many rows the text holds, from the line feeds of its first 64 KiB (a guess that is
// short only makes the list grow once more).
size_t EstimateRows(std::string_view text) {
  constexpr size_t Sample = 64 << 10;
  if (text.size() <= Sample) return Engine::CountByte(text.data(), text.data() + text.size(), '\n') + 1;
  size_t feeds = Engine::CountByte(text.data(), text.data() + Sample, '\n');
  return static_cast<size_t>(static_cast<double>(feeds) * 1.05 * static_cast<double>(text.size()) /
                             static_cast<double>(Sample)) + 64;
}

void ReadSerially(RowStore& rows, Engine::CsvReader& reader, VersionInfo& manifest,
                  std::string_view rowDefault) {
  const size_t lines = EstimateRows(rows.text());
  rows.ExpectRows(lines);
  manifest.infoList.reserve(lines);
  // A list of a million rows is 16 MB: some 4,000 page faults in small pages.
  Engine::PreferHugePages(manifest.infoList.data(),
                          manifest.infoList.capacity() * sizeof(manifest.infoList[0]));
  std::vector<std::string_view> fields;
  std::string problem;
  while (reader.Next(fields)) {
    uint64_t size = 0;
    switch (CheckRow(fields, size, problem)) {
      case RowCheck::Bad: throw RowError(reader.lineNumber(), problem);
      case RowCheck::Refused: LogRefused(reader.lineNumber(), fields[0]); continue;
      case RowCheck::Row: break;
    }
    manifest.AddFileInfo(
        rows.Make(fields[0], fields[1], size, fields.size() >= 4 ? fields[3] : rowDefault));
  }
}

// One run of whole lines of the text, read by one thread.
struct Part {
  size_t begin = 0, end = 0;  // in the text; a part after the first starts after a line feed
  // Found before the rows are read:
  bool quote = false;  // a '"' is in it
  size_t lines = 0;    // lines as the reader splits them (the last one without a line end too)
  size_t firstLine = 0;  // the manifest line number of its first line
  size_t slot = 0;       // where its rows go in the manifest's list (`lines` places)
  // Found reading it, each before the first bad row or empty line:
  size_t rows = 0;  // rows placed from `slot` on
  std::vector<std::pair<size_t, std::string>> refused;  // line number, path
  bool ended = false;                                   // an empty line ends the manifest here
  std::optional<std::pair<size_t, std::string>> bad;    // line number, problem
  std::exception_ptr failure;                           // anything else (memory)
};

// Whether the part's text [begin, end) holds a quote and, when it holds none, how many lines:
// LF, CR and CRLF each end one, and when it is the `last` part a last line without an end counts.
void Scan(const char* begin, const char* end, bool last, Part& part) {
  const size_t size = static_cast<size_t>(end - begin);
  if (std::memchr(begin, '"', size)) {
    part.quote = true;
    return;
  }
  size_t lines = Engine::CountByte(begin, end, '\n');
  // A CR ends a line of its own unless a LF follows it. A part ends after a LF or at the text's
  // end, so a CRLF never spans two parts.
  for (const char* q = begin; (q = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(end - q)))); ++q)
    if (q + 1 == end || q[1] != '\n') ++lines;
  if (last && end > begin && end[-1] != '\n' && end[-1] != '\r') ++lines;
  part.lines = lines;
}

void ReadPart(RowStore& store, std::string_view text, Part& part, VersionInfo& manifest,
              std::string_view rowDefault) {
  try {
    Engine::CsvReader reader(text.substr(0, part.end), part.begin);
    std::vector<std::string_view> fields;
    std::string problem;
    std::shared_ptr<VersionFileInfo>* out = manifest.infoList.data() + part.slot;
    while (reader.Next(fields)) {
      const size_t line = part.firstLine + reader.lineNumber() - 1;
      uint64_t size = 0;
      switch (CheckRow(fields, size, problem)) {
        case RowCheck::Bad: part.bad.emplace(line, std::move(problem)); return;
        case RowCheck::Refused: part.refused.emplace_back(line, fields[0]); continue;
        case RowCheck::Row: break;
      }
      // The lines were counted before: a part never has more rows than that.
      if (part.rows == part.lines) throw std::logic_error("ManifestReader: more rows than lines in a part");
      out[part.rows++] = store.Make(fields[0], fields[1], size, fields.size() >= 4 ? fields[3] : rowDefault);
    }
    part.ended = reader.position() < part.end;
  } catch (...) {
    part.failure = std::current_exception();
  }
}

// Reads the rows after the version line in parts side by side. False, with nothing read, when
// the text is to be read serially: without threads or a second core, too short for two parts,
// or with a quote (rare in a manifest: such a text is read as it always was, line by line).
bool ReadInParts(const RowStore& rows, size_t from, VersionInfo& manifest,
                 std::string_view rowDefault, const ManifestReadOptions& options) {
  const int threads = Engine::ThreadPool::ThreadCount();
  if (threads < 2 || Engine::ThreadPool::Cores() < options.minCores) return false;
  const std::string_view text = rows.text();
  const size_t partBytes =
      options.partBytes ? options.partBytes
                        : std::max(MinPartBytes, (text.size() - from) / (2 * (static_cast<size_t>(threads) + 1)) + 1);
  std::vector<Part> parts;
  for (size_t begin = from; begin < text.size();) {
    const size_t cut = begin + partBytes - 1;
    const size_t feed = cut < text.size() ? text.find('\n', cut) : std::string_view::npos;
    const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    parts.emplace_back();
    parts.back().begin = begin;
    parts.back().end = end;
    begin = end;
  }
  if (parts.size() < 2) return false;

  Engine::ThreadPool::ForEach(parts.size(), [&](size_t i) {
    Scan(text.data() + parts[i].begin, text.data() + parts[i].end, i + 1 == parts.size(), parts[i]);
  });
  size_t total = 0;
  for (Part& part : parts) {
    if (part.quote) return false;
    part.firstLine = total + 2;  // the version line is line 1
    part.slot = total;
    total += part.lines;
  }
  std::vector<size_t> partRows;
  for (const Part& part : parts) partRows.push_back(part.lines);
  auto stores = RowStore::Parts(rows, partRows);
  auto& list = manifest.infoList;
  list.reserve(total);
  Engine::PreferHugePages(list.data(), list.capacity() * sizeof(list[0]));
  list.resize(total);
  try {
    Engine::ThreadPool::ForEach(parts.size(),
                                [&](size_t i) { ReadPart(*stores[i], text, parts[i], manifest, rowDefault); });
  } catch (...) {
    list.clear();  // no place of the list may stay empty
    throw;
  }
  if (options.partsRead) *options.partsRead = parts.size();

  // The parts in order, as the serial read would have met them: rows closed up, refused rows
  // logged, up to the first part that ends the manifest or fails.
  size_t kept = 0;
  for (Part& part : parts) {
    for (const auto& [line, path] : part.refused) LogRefused(line, path);
    if (part.slot != kept)
      std::move(list.begin() + static_cast<ptrdiff_t>(part.slot),
                list.begin() + static_cast<ptrdiff_t>(part.slot + part.rows),
                list.begin() + static_cast<ptrdiff_t>(kept));
    kept += part.rows;
    if (part.failure || part.bad || part.ended) {
      list.resize(kept);
      if (part.failure) std::rethrow_exception(part.failure);
      if (part.bad) throw RowError(part.bad->first, part.bad->second);
      return true;
    }
  }
  list.resize(kept);
  return true;
}

}  // namespace

std::shared_ptr<VersionInfo> ManifestReader::Read(RowStore& rows, bool local,
                                                  std::shared_ptr<VersionInfo>& field,
                                                  std::string_view source,
                                                  const ManifestReadOptions& options) {
  if (options.partsRead) *options.partsRead = 0;
  // The rows are read from the store's text, which their texts then point into.
  Engine::CsvReader reader(rows.text());
  std::vector<std::string_view> fields;
  if (!reader.Next(fields)) {
    Engine::Log::Info("VersionFile - incorrect format. " + std::string(source));
    return nullptr;
  }
  auto manifest = std::make_shared<VersionInfo>();
  field = manifest;
  manifest->version.assign(fields[0]);
  if (!local) Engine::Log::Info("remoteVersion = " + Printable(manifest->version));

  const std::string_view rowDefault = local ? std::string_view(manifest->version) : std::string_view();
  if (rows.text().size() >= options.parallelFrom &&
      ReadInParts(rows, reader.position(), *manifest, rowDefault, options))
    return manifest;
  ReadSerially(rows, reader, *manifest, rowDefault);
  return manifest;
}

}  // namespace Orvane
