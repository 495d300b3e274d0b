#pragma once
// Storage for the rows of one manifest read. The manifest text is copied once into a large
// block, rows are placed in an array in front of it, and a row's texts are the fields of that
// copy where they stand (each closed by a NUL written over the delimiter after it): a row costs
// its 80 bytes and its line of text (about 140 bytes in a typical manifest, against some 240 for a
// shared row with two heap strings) and no heap call. Large blocks ask the kernel for huge pages.
//
// Every row of a block shares the block's ownership (std::shared_ptr's aliasing form): the block,
// with every row in it, lives while any of its rows is referred to, on whichever thread the last
// reference goes. The store itself may go away before its rows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/platform/Export.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

class ORVANE_API RowStore {
 public:
  // Copies `text` into the first block, which has room for `rows` rows.
  RowStore(size_t rows, std::string_view text);
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // The copy of the text, to read the rows from.
  std::string_view text() const { return {copy_, copySize_}; }

  // A new row. Texts that are parts of text() followed by one more byte of it (a delimiter, or
  // the end) are used in place, that byte becoming NUL: read them before making their row.
  // Other texts are copied. A version equal to the previous row's is shared.
  std::shared_ptr<VersionFileInfo> Make(std::string_view path, std::string_view md5, uint64_t size,
                                        std::string_view version);

  struct Block;

 private:
  void NewBlock(size_t spareBytes);
  // Points `field` at the text: in place when it lies in text(), else at a copy.
  void Set(RowText& field, std::string_view text);
  void Place(RowText& field, std::string_view text);

  size_t blockRows_;
  size_t spareBytes_;             // per block, for texts that are not in the copy
  std::shared_ptr<Block> first_;  // holds the copy of the text
  std::shared_ptr<Block> block_;  // where rows go
  char* copy_ = nullptr;  // the copy of the text, in first_
  size_t copySize_ = 0;
  char* spare_ = nullptr;         // next free byte of block_'s spare room
  char* spareEnd_ = nullptr;
  std::string_view lastVersion_;  // the previous row's version as stored
};

}  // namespace Orvane
