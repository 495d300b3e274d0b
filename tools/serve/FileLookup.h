#pragma once
// Resolving a request path to a file inside the served folder, the type a file is sent as, and
// the part of it a Range header asks for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace OrvaneServe {

// The served folder: its canonical path, and a descriptor of it to open files beneath.
struct Root {
  std::filesystem::path path;
  int fd = -1;
};

// A request path resolved against the served folder: the file to send, or the status to answer.
struct Lookup {
  int status = 404;            // 200 when fd is set
  std::filesystem::path file;  // the file inside the root (its name gives the type)
  int fd = -1;                 // open for reading when status is 200; the caller closes it
};

// Resolves the decoded request path (without its query) inside the root. Empty and "." parts are
// skipped, so "//x" and "/./x" stay relative to the root; a ".." part is 403, a NUL 400, a
// symbolic link whose target lies outside the root 403; anything not a regular file is 404.
Lookup Resolve(const Root& served, std::string_view requestPath);

// The Content-Type of a file by its extension (application/octet-stream for others).
std::string ContentType(const std::filesystem::path& file);

// The part of a file a request asks for: [first, first + length).
struct Span {
  int status = 200;  // 200 whole file, 206 one range, 416 unsatisfiable
  uint64_t first = 0;
  uint64_t length = 0;
};

// Applies a "Range: bytes=..." header to a file of the given size. One range is honoured (clamped
// to the file); several, or one that does not parse, are ignored and the whole file is sent,
// which HTTP allows.
Span ApplyRange(std::string_view header, uint64_t size);

}  // namespace OrvaneServe
