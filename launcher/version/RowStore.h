#pragma once
// Storage for the rows of one manifest read. Rows and their texts are placed in large blocks,
// rows in an array at the front and texts after it, instead of three heap blocks per row: a
// manifest of 100,000 rows then touches about half the memory and makes no heap call per row.
// Large blocks ask the kernel for huge pages.
//
// Every row of a block shares the block's ownership (std::shared_ptr's aliasing form): the block,
// with every row in it, lives while any of its rows is referred to, on whichever thread the last
// reference goes. The store itself may go away before its rows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "launcher/version/VersionFileInfo.h"

namespace Orvane {

class RowStore {
 public:
  // Sizes the first block for `rows` rows whose texts take at most `textBytes` bytes.
  RowStore(size_t rows, size_t textBytes);
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // A new row holding copies of the texts. A version equal to the previous row's is shared.
  std::shared_ptr<VersionFileInfo> Make(std::string_view path, std::string_view md5, uint64_t size,
                                        std::string_view version);

  struct Block;

 private:
  void NewBlock(size_t textBytes);
  // Copies the text into the block (NUL-terminated) and points `field` at it.
  void Place(RowText& field, std::string_view text);

  size_t blockRows_;
  size_t blockTextBytes_;
  std::shared_ptr<Block> block_;
  char* text_ = nullptr;     // next free text byte of block_
  char* textEnd_ = nullptr;
  std::string_view lastVersion_;  // the previous row's version as placed in block_
};

}  // namespace Orvane
