// The patch index a release statement names (delta/index.json): read, and when it reads, written
// again and read back the same; every row it holds is found by its file, and holds only what the
// reader promises (MD5s a file name may carry, copies and patches smaller than their file).
//
// Input: the index file's text.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "launcher/config/PatchIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::QuietLogs();
  using Orvane::PatchIndex;
  std::string error;
  std::optional<PatchIndex> index = PatchIndex::Read(Fuzz::Text(data, size), &error);
  if (!index) {
    Fuzz::Check(!error.empty(), "a refused index without a reason");
    return 0;
  }
  Fuzz::Check(index->format == PatchIndex::Format, "an index of another format read");
  for (const PatchIndex::Row& row : index->rows) {
    Fuzz::Check(PatchIndex::IsMd5Text(row.md5), "a row's MD5 that could not name a file");
    Fuzz::Check(row.compressed < row.size || row.compressed == 0, "a compressed copy not smaller than its file");
    Fuzz::Check(index->Find(row.path, row.md5, row.size) == &row, "a row not found by its own file");
    for (const PatchIndex::Patch& patch : row.patches) {
      Fuzz::Check(PatchIndex::IsMd5Text(patch.base) && patch.base != row.md5, "a patch's base that could not be one");
      Fuzz::Check(patch.size > 0 && patch.size < row.size, "a patch not smaller than its file");
      Fuzz::Check(row.From(patch.base) == &patch, "a patch not found by its base");
    }
  }
  const std::string text = index->Text();
  std::optional<PatchIndex> back = PatchIndex::Read(text);
  Fuzz::Check(back && back->Text() == text, "an index written again does not read back the same");
  return 0;
}
