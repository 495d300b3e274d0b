#pragma once
// Shared by the fuzz targets: a check that aborts with a message (so libFuzzer keeps the input),
// splitting an input into pieces, quiet logs, and a plain reference reader of the CSV dialect
// (engine/data/Csv.h) that the CSV and manifest targets compare the real readers with.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Log.h"

namespace Fuzz {

// Stops the run when `ok` is false: the input shows a fault.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Pieces of `text` between occurrences of `separator` (empty pieces count), at most `limit`
// pieces: the last one holds the rest.
inline std::vector<std::string_view> Split(std::string_view text, std::string_view separator,
                                           size_t limit = SIZE_MAX) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < limit) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.push_back(text);
  return pieces;
}

// Logs only errors, and those not on stderr: a fuzzer runs millions of inputs.
inline void QuietLogs() {
  Engine::Log::SetStderr(false);
}

// The CSV reading rules, one byte at a time: records of owned fields, up to the end of the text
// or its first empty line.
inline std::vector<std::vector<std::string>> ReferenceCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (end == pos) break;  // an empty line ends the text
    std::string_view line = text.substr(pos, end - pos);
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') {
      pos = end + 2;
    } else {
      pos = end + 1;
    }
    std::vector<std::string> fields;
    size_t p = 0;
    while (p < line.size()) {
      std::string field;
      if (line[p] == '"') {
        size_t i = p + 1;
        for (;;) {
          if (i >= line.size()) {  // unterminated: the field runs to the line's end
            p = line.size();
            break;
          }
          if (line[i] == '"') {
            if (i + 1 == line.size() || line[i + 1] == ',') {
              p = i + 2;
              break;
            }
            if (line[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
          }
          field += line[i++];
        }
      } else {
        size_t comma = p + 1;  // a comma where the field begins is its first character
        while (comma < line.size() && line[comma] != ',') ++comma;
        field.assign(line.substr(p, comma - p));
        p = comma + 1;
      }
      fields.push_back(std::move(field));
    }
    records.push_back(std::move(fields));
  }
  return records;
}

}  // namespace Fuzz
