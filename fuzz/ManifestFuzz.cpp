// The manifest reader (a fetched versions.csv) against a reference built on the reference CSV
// reader: the version, the rows kept, the rows refused for their path, the error of a bad row;
// and the manifest's stored form, which must read back to the same rows.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/data/Csv.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/detail/ManifestReader.h"

namespace {

struct Row {
  std::string path, md5, version;
  uint64_t size = 0;
};

// Relative, no "." or ".." part, no empty part, no backslash, no NUL.
bool SafePath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  for (std::string_view part : Fuzz::Split(path, "/"))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

std::optional<uint64_t> Decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = Fuzz::Text(data, size);
  const auto records = Fuzz::ReferenceCsv(text);
  // The reference: rows up to the first bad one, and whether there is one.
  std::vector<Row> rows;
  bool bad = false;
  for (size_t i = 1; i < records.size() && !bad; ++i) {
    const auto& r = records[i];
    std::optional<uint64_t> bytes = r.size() >= 3 ? Decimal(r[2]) : std::nullopt;
    if (!bytes) {
      bad = true;
    } else if (SafePath(r[0])) {
      rows.push_back({r[0], r[1], r.size() >= 4 ? r[3] : std::string(), *bytes});
    }
  }

  using Orvane::GloablVersionTool;
  GloablVersionTool::remoteVersionInfo = nullptr;
  std::shared_ptr<Orvane::VersionInfo> manifest;
  bool threw = false;
  std::string error;
  try {
    manifest = GloablVersionTool::ToRemoteVersionInfo(text);
  } catch (const std::runtime_error& e) {
    threw = true;
    error = e.what();
  }
  Fuzz::Check(threw == bad, "a bad row is not refused, or a good one is");
  if (records.empty()) {
    Fuzz::Check(!manifest && !GloablVersionTool::remoteVersionInfo, "a manifest from no record");
    return 0;
  }
  // On a bad row the static field holds the rows before it.
  manifest = GloablVersionTool::remoteVersionInfo;
  Fuzz::Check(manifest != nullptr, "no manifest from a first record");
  Fuzz::Check(manifest->version == records[0][0], "version");
  Fuzz::Check(manifest->infoList.size() == rows.size(), "row count");
  // Every row of `read` as the reference has it (the caller has checked the count).
  auto checkRows = [&rows](const Orvane::VersionInfo& read, const char* what) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const Orvane::VersionFileInfo& got = *read.infoList[i];
      Fuzz::Check(got.path == rows[i].path && got.md5 == rows[i].md5 && got.size == rows[i].size &&
                      got.version == rows[i].version,
                  what);
    }
  };
  checkRows(*manifest, "a row differs from the reference");
  // Read in parts side by side (parts of a few bytes, cut after line feeds), the text gives the
  // same rows and the same error.
  {
    Orvane::RowStore store(0, text);
    std::shared_ptr<Orvane::VersionInfo> parts;
    std::string partsError;
    try {
      Orvane::ManifestReader::Read(store, /*local=*/false, parts, "", {.parallelFrom = 0, .partBytes = 1 + size % 29, .minCores = 1});
    } catch (const std::runtime_error& e) {
      partsError = e.what();
    }
    Fuzz::Check(partsError == error, "read in parts, the error differs");
    Fuzz::Check(parts && parts->version == manifest->version && parts->infoList.size() == rows.size(),
                "read in parts, the manifest differs");
    checkRows(*parts, "read in parts, a row differs from the reference");
  }
  // The manifest as it is stored again (CreateCsvFile) reads back to the same rows.
  const std::string stored = Engine::CsvWrite(manifest->CreateCsvFile());
  auto back = GloablVersionTool::ToRemoteVersionInfo(stored);
  Fuzz::Check(back && back->version == manifest->version && back->infoList.size() == rows.size(),
              "a stored manifest does not read back");
  checkRows(*back, "a stored row reads back different");

  // The rows outlive the reader's store, and the index finds each first row of a path.
  GloablVersionTool::remoteVersionInfo = nullptr;
  for (const Row& row : rows) {
    auto found = manifest->GetVersionFileInfo(row.path);
    Fuzz::Check(found && found->path == row.path, "a row is not found by its path");
  }
  return 0;
}
