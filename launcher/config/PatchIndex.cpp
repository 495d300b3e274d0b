/*
 * Reads a release's patch index and answers which smaller downloads exist for a file. Read parses
 * the text, puts each row through RowFault and records its position in byPath_; Find looks a row
 * up there, and Row::From then picks a patch by the MD5 of the file at hand. The pointers they
 * return lead into `rows`, so they last only while the index lives and its rows stay unchanged.
 */
#include "launcher/config/PatchIndex.h"

#include <set>

#include "engine/data/JsonRecord.h"

namespace Orvane {
namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, fall
// below 0x20 and get a valid path refused.
bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// What is wrong with one row; "" when nothing is.
std::string RowFault(const PatchIndex::Row& row) {
  if (row.path.empty() || HasControl(row.path)) return "a row's path is empty or holds a control character";
  if (!PatchIndex::IsMd5Text(row.md5)) return "the MD5 of row " + row.path + " is not 32 lower-case hex digits";
  // Zero means no copy and skips the test. For a file of 1000 bytes, 1 to 999 pass and 1000 is
  // refused, as such a copy would save nothing.
  if (row.compressed > 0 && row.compressed >= row.size)
    return "row " + row.path + ": its compressed copy is not smaller than its file";
  // Holds views into the row's own patch strings, which stay in place while the set exists.
  std::set<std::string_view> bases;
  for (const PatchIndex::Patch& patch : row.patches) {
    if (!PatchIndex::IsMd5Text(patch.base))
      return "row " + row.path + ": a patch's base MD5 is not 32 lower-case hex digits";
    if (patch.base == row.md5) return "row " + row.path + ": a patch from the file itself";
    if (!bases.insert(patch.base).second) return "row " + row.path + ": two patches from " + patch.base;
    // For an empty file every patch fails here, since no size is below 0.
    if (patch.size == 0 || patch.size >= row.size)
      return "row " + row.path + ": the patch from " + patch.base + " is not smaller than the file";
  }
  return "";
}

}  // namespace

// The first match is the only one in a row that passed RowFault, which refuses two patches from
// one base.
const PatchIndex::Patch* PatchIndex::Row::From(std::string_view base) const {
  for (const Patch& patch : patches)
    if (patch.base == base) return &patch;
  return nullptr;
}

const PatchIndex::Row* PatchIndex::Find(std::string_view path, std::string_view md5, uint64_t size) const {
  auto it = byPath_.find(std::string(path));
  if (it == byPath_.end()) return nullptr;
  const Row& row = rows[it->second];
  // A row for the same path but another MD5 or size describes other bytes, so it counts as no row
  // at all.
  return row.md5 == md5 && row.size == size ? &row : nullptr;
}

std::string PatchIndex::Text() const { return Engine::ToJson(*this) + "\n"; }

std::optional<PatchIndex> PatchIndex::Read(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PatchIndex> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string why;
  // A document without a format is not taken for one of this format.
  PatchIndex index;
  index.format = 0;
  const nlohmann::json document = Engine::ParseJson(text, &why);
  // Text such as [] parses without an error, leaving `why` empty; the fallback words cover that
  // case.
  if (document.is_discarded() || !document.is_object()) return fail("patch index unreadable (" + (why.empty() ? "not a JSON object" : why) + ")");
  if (!Engine::FromJsonValue(document, index, &why)) return fail("patch index unreadable (" + why + ")");
  if (index.format != Format) return fail("patch index of unknown format " + std::to_string(index.format));
  index.byPath_.reserve(index.rows.size());
  for (size_t i = 0; i < index.rows.size(); ++i) {
    const Row& row = index.rows[i];
    if (std::string fault = RowFault(row); !fault.empty()) return fail("patch index refused: " + fault);
    // Positions are stored rather than pointers, so they still hold when the index is copied or
    // moved. emplace keeps the earlier entry and reports false for a path already seen.
    if (!index.byPath_.emplace(row.path, i).second) return fail("patch index refused: row " + row.path + " given twice");
  }
  return index;
}

// Upper case is refused because MD5s are compared as text here: one digest must have one spelling.
bool PatchIndex::IsMd5Text(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace Orvane
