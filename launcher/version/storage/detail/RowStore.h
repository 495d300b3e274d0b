#pragma once
// Storage for the rows of one manifest read. The manifest text is held once in a large block
// (read straight from its file into it, or copied there), rows are placed in arrays of their own
// blocks, and a row's texts are the fields of that text where they stand (each closed by a NUL
// written over the delimiter after it): a row costs its 80 bytes and its line of text (about 140
// bytes in a typical manifest, against some 240 for a shared row with two heap strings) and no
// heap call. Large blocks ask the kernel for huge pages.
//
// Every row of a block shares the block's ownership (std::shared_ptr's aliasing form), and every
// row block that of the text: the blocks, with every row in them, live while any of their rows is
// referred to, on whichever thread the last reference goes. The store itself may go away before
// its rows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace Orvane {

class ORVANE_API RowStore {
 public:
  // Copies `text`; the first block has room for `rows` rows.
  RowStore(size_t rows, std::string_view text);
  // Reads the whole file at `path` (a regular one with one read, into the block that keeps it:
  // no copy is made). Blocks have room for 64 rows until ExpectRows says more. Throws
  // std::filesystem::filesystem_error naming the file ("RowStore: cannot open", ...).
  explicit RowStore(const std::string& path);
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // The text as held here, to read the rows from.
  std::string_view text() const { return {copy_, copySize_}; }
  // Room for about `rows` rows in each block made from now on.
  void ExpectRows(size_t rows);

  // Stores for the rows of `whole`'s text read in parts, one thread a part (a store is used by
  // one thread at a time): store i has room for rows[i] rows in its first block. The first
  // blocks are carved out of one large block (huge pages, one allocation for all threads) that
  // lives while any of their rows does; all share the text block's ownership, as `whole`'s
  // rows do. Rows past a store's room go to blocks of its own, as in any store.
  static std::vector<std::unique_ptr<RowStore>> Parts(const RowStore& whole,
                                                      const std::vector<size_t>& rows);

  // A new row. Texts that are parts of text() (followed by one more byte of it, a delimiter, or
  // by its end) are used in place, that byte becoming NUL: read them before making their row.
  // Other texts are copied. A version equal to the previous row's is shared.
  std::shared_ptr<VersionFileInfo> Make(std::string_view path, std::string_view md5, uint64_t size,
                                        std::string_view version);

  struct Block;

 private:
  // A part of `whole`, its first block to be made in [room, room + bytes) of `large` (see Parts).
  RowStore(const RowStore& whole, std::shared_ptr<Block> large, char* room, size_t rows, size_t bytes);
  void NewBlock(size_t spareBytes);
  // Points `field` at the text: in place when it lies in text(), else at a copy.
  void Set(RowText& field, std::string_view text);
  void Place(RowText& field, std::string_view text);

  // The text block: no rows, the text and a NUL after it.
  void HoldText(size_t bytes, size_t kept);

  size_t blockRows_ = 64;
  size_t spareBytes_ = 4096;      // per block, for texts that are not in the text
  std::shared_ptr<Block> first_;  // holds the text
  std::shared_ptr<Block> block_;  // where rows go; none before the first row
  char* copy_ = nullptr;          // the text, in first_
  size_t copySize_ = 0;
  char* spare_ = nullptr;         // next free byte of block_'s spare room
  char* spareEnd_ = nullptr;
  std::string_view lastVersion_;  // the previous row's version as stored
  // A part's room for its first block in a large block shared with the other parts (see Parts);
  // room_ is null once the block is made.
  std::shared_ptr<Block> large_;
  char* room_ = nullptr;
  size_t roomRows_ = 0;
  size_t roomBytes_ = 0;
};

}  // namespace Orvane
