#pragma once
// PatchIndex: what a release offers besides its plain files (delta/index.json in its folder):
// for each row, the zstd-compressed copy of its file and the patches that make the file from
// earlier files at the same path. The release statement names the index's SHA-256, so a launcher
// takes it only as the publisher wrote it.
//
//   {"format":1,"version":"1.0.2","rows":[
//     {"path":"hotupdatedll","md5":"<md5 of the file>","size":577000,"compressed":201000,
//      "patches":[{"base":"<md5 of the earlier file>","size":36000}]}]}
//
//   compressed  bytes of ReleaseFormat::CompressedFile(path, md5); 0: the release has none
//   patches     each the bytes of ReleaseFormat::PatchFile(path, base, md5)
//
// The file names come from the MD5s, never from the index. Read refuses the whole index for any
// fault (a refused index only means no deltas): a format other than Format, an MD5 that is not
// 32 lower-case hex digits, a path given twice or holding a control character, a compressed copy
// or a patch not smaller than its file, a patch from the file itself or given twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API PatchIndex {
  static constexpr int32_t Format = 1;

  struct Patch {
    std::string base;   // MD5 of the file it starts from
    uint64_t size = 0;  // bytes of the patch
    template <class M>
    void Map(M& m) {
      m("base", base);
      m("size", size);
    }
  };
  struct Row {
    std::string path;         // the manifest row's path
    std::string md5;          // MD5 of the file both the copy and the patches give
    uint64_t size = 0;        // bytes of that file
    uint64_t compressed = 0;  // bytes of its compressed copy; 0: none
    std::vector<Patch> patches;
    template <class M>
    void Map(M& m) {
      m("path", path);
      m("md5", md5);
      m("size", size);
      m("compressed", compressed);
      m("patches", patches);
    }
    // The patch from the file of MD5 `base`; none when the row has none.
    const Patch* From(std::string_view base) const;
  };

  int32_t format = Format;
  std::string version;  // the release's version
  std::vector<Row> rows;

  template <class M>
  void Map(M& m) {
    m("format", format);
    m("version", version);
    m("rows", rows);
  }

  // The row for a file of this path, MD5 and size; none when the index has none (or one for
  // other bytes). Only on an index made by Read (which indexes the rows).
  const Row* Find(std::string_view path, std::string_view md5, uint64_t size) const;

  // The file's text: the JSON document and a line end.
  std::string Text() const;
  // The index of a file's text by the rules above; none, with the reason in *error.
  static std::optional<PatchIndex> Read(std::string_view text, std::string* error = nullptr);

  // True for 32 lower-case hex digits, the form of an MD5 in a file name.
  static bool IsMd5Text(std::string_view text);

 private:
  std::unordered_map<std::string, size_t> byPath_;  // rows by path
};

}  // namespace Orvane
