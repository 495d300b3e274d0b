#pragma once
// Storage for the rows of one manifest read. Each row, its shared-ownership block and its texts
// are placed one after the other in large chunks, instead of three heap blocks per row: reading
// a manifest of 100,000 rows then touches about half the memory and makes no heap calls per row.
// Large chunks ask the kernel for huge pages. A chunk goes back to the system when the last row
// placed in it is destroyed, on whichever thread; the store itself may go away before its rows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "launcher/version/VersionFileInfo.h"

namespace Orvane {

class RowStore {
 public:
  // `expectedBytes` sizes the chunks: about twice the manifest text suits its rows.
  explicit RowStore(size_t expectedBytes);
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // A new row holding copies of the texts. A version equal to the previous row's is shared.
  std::shared_ptr<VersionFileInfo> Make(std::string_view path, std::string_view md5, uint64_t size,
                                        std::string_view version);

  class Chunk;

 private:
  void NewChunk(size_t atLeast);
  // Copies the text into the current chunk (NUL-terminated) and points `field` at it.
  void Place(RowText& field, std::string_view text);

  size_t chunkBytes_;
  Chunk* chunk_ = nullptr;
  std::string_view lastVersion_;  // the previous row's version as placed in chunk_
};

}  // namespace Orvane
