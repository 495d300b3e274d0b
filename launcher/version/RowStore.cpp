/*
 * Hands out manifest rows from large shared blocks. Make takes the next row slot and copies the
 * texts in behind the row array, moving on to a new block when either row places or text bytes run
 * out. The store and the rows it returned own the block together, and Destroy runs once the last
 * of them lets go.
 */
#include "launcher/version/RowStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "launcher/version/LargeBlocks.h"

namespace Orvane {

// A block's header, then room for `capacity` rows, then the texts.
struct RowStore::Block {
  size_t bytes;       // of the whole block, this header included
  size_t capacity;    // rows
  size_t count = 0;   // rows made; only the store counts, while it holds the block

  VersionFileInfo* rows() { return reinterpret_cast<VersionFileInfo*>(this + 1); }
  char* texts() { return reinterpret_cast<char*>(rows() + capacity); }

  static std::shared_ptr<Block> Create(size_t capacity, size_t textBytes) {
    const size_t bytes = sizeof(Block) + capacity * sizeof(VersionFileInfo) + textBytes;
    // Should the shared state not be had, shared_ptr destroys the block itself.
    return std::shared_ptr<Block>(new (AllocateLarge(bytes)) Block{bytes, capacity}, Destroy);
  }

  // Just the `count` rows made are destructed; the rest of the array is raw memory. `bytes` is
  // read first because the header is gone by the time the memory is freed.
  static void Destroy(Block* block) noexcept {
    VersionFileInfo* rows = block->rows();
    for (size_t i = 0; i < block->count; ++i) rows[i].~VersionFileInfo();
    const size_t bytes = block->bytes;
    block->~Block();
    FreeLarge(block, bytes);
  }
};

static_assert(alignof(VersionFileInfo) <= alignof(std::max_align_t));
// rows() starts right behind the header, so the header's size must keep that address aligned for a
// row.
static_assert(sizeof(RowStore::Block) % alignof(VersionFileInfo) == 0);

RowStore::RowStore(size_t rows, size_t textBytes)
    : blockRows_(std::clamp<size_t>(rows, 64, size_t{1} << 20)),
      blockTextBytes_(std::clamp<size_t>(textBytes, 4096, size_t{64} << 20)) {}

void RowStore::NewBlock(size_t textBytes) {
  // A row whose texts exceed the usual room gets a block sized for it.
  block_ = Block::Create(blockRows_, std::max(blockTextBytes_, textBytes));
  text_ = block_->texts();
  textEnd_ = reinterpret_cast<char*>(block_.get()) + block_->bytes;
  // The view points into the old block, which may already be freed here; a row in the new block
  // would not keep it alive.
  lastVersion_ = {};
}

void RowStore::Place(RowText& field, std::string_view text) {
  // `field` is a new row's empty text: nothing to release.
  if (text.empty()) return;
  std::memcpy(text_, text.data(), text.size());
  text_[text.size()] = '\0';
  field.data_ = text_;
  field.size_ = static_cast<uint32_t>(text.size());
  text_ += text.size() + 1;
}

std::shared_ptr<VersionFileInfo> RowStore::Make(std::string_view path, std::string_view md5,
                                                 uint64_t size, std::string_view version) {
  if (std::max({path.size(), md5.size(), version.size()}) >= std::numeric_limits<uint32_t>::max())
    throw std::length_error("RowStore: a row text of 4 GiB or more");
  // Three extra bytes for the NULs: texts of 10, 32 and 5 bytes need 50.
  const size_t textBytes = path.size() + md5.size() + version.size() + 3;
  if (!block_ || block_->count == block_->capacity ||
      static_cast<size_t>(textEnd_ - text_) < textBytes)
    NewBlock(textBytes);
  VersionFileInfo* row = new (block_->rows() + block_->count) VersionFileInfo();
  ++block_->count;
  Place(row->path, path);
  Place(row->md5, md5);
  row->size = size;
  if (!version.empty() && version == lastVersion_) {
    row->version.data_ = lastVersion_.data();
    row->version.size_ = static_cast<uint32_t>(lastVersion_.size());
  } else {
    Place(row->version, version);
    lastVersion_ = row->version.view();
  }
  return std::shared_ptr<VersionFileInfo>(block_, row);
}

}  // namespace Orvane
