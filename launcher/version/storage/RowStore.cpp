#include "launcher/version/storage/detail/RowStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/platform/File.h"
#include "engine/platform/ThreadPool.h"
#include "launcher/version/storage/LargeBlocks.h"

namespace Orvane {

namespace {

// Allocates a block's shared state (its reference count) in a cache line of its own. Every row
// made in a block takes a reference to it, so the count is written once a row; two threads
// reading parts side by side would otherwise write counts that malloc placed in one line, and
// each increment would wait for the line to come back from the other core.
template <class T>
struct OwnLineAllocator {
  using value_type = T;
  static constexpr size_t Line = 64;
  OwnLineAllocator() noexcept = default;
  template <class U>
  OwnLineAllocator(const OwnLineAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    const size_t bytes = (n * sizeof(T) + Line - 1) / Line * Line;
    return static_cast<T*>(::operator new(bytes, std::align_val_t(Line)));
  }
  void deallocate(T* block, size_t) noexcept { ::operator delete(block, std::align_val_t(Line)); }
  template <class U>
  bool operator==(const OwnLineAllocator<U>&) const noexcept { return true; }
};

}  // namespace

// A block's header, then room for `capacity` rows, then texts: the manifest text (in the text
// block, which holds no rows) or spare room for texts that are not in it.
struct RowStore::Block {
  size_t bytes;       // of the whole block, this header included
  size_t capacity;    // rows
  size_t count = 0;   // rows made; only the store counts, while it holds the block
  std::shared_ptr<Block> textOwner;  // the text block, whose text the rows here may use
  std::shared_ptr<Block> carvedFrom;  // the large block whose memory this one is, or none

  VersionFileInfo* rows() { return reinterpret_cast<VersionFileInfo*>(this + 1); }
  char* texts() { return reinterpret_cast<char*>(rows() + capacity); }
  char* end() { return reinterpret_cast<char*>(this) + bytes; }

  static std::shared_ptr<Block> Create(size_t capacity, size_t textBytes) {
    const size_t bytes = sizeof(Block) + capacity * sizeof(VersionFileInfo) + textBytes;
    // Should the shared state not be had, shared_ptr destroys the block itself.
    return std::shared_ptr<Block>(new (AllocateLarge(bytes)) Block{bytes, capacity, 0, nullptr, nullptr}, Destroy,
                                  OwnLineAllocator<Block>());
  }

  static void Destroy(Block* block) noexcept {
    VersionFileInfo* rows = block->rows();
    for (size_t i = 0; i < block->count; ++i) rows[i].~VersionFileInfo();
    const size_t bytes = block->bytes;
    // A carved block's memory goes with the large block, once the header is gone.
    std::shared_ptr<Block> carvedFrom = std::move(block->carvedFrom);
    block->~Block();
    if (!carvedFrom) FreeLarge(block, bytes);
  }
};

static_assert(alignof(VersionFileInfo) <= alignof(std::max_align_t));
static_assert(sizeof(RowStore::Block) % alignof(VersionFileInfo) == 0);

namespace {

// A large text is copied in parts side by side: the copy's fresh pages are then cleared by the
// kernel on several threads at once.
constexpr size_t CopyPart = size_t{2} << 20;

void CopyText(char* to, std::string_view text) {
  if (text.size() < 2 * CopyPart) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    return;
  }
  Engine::ThreadPool::ForEach((text.size() + CopyPart - 1) / CopyPart, [to, text](size_t i) {
    const size_t begin = i * CopyPart;
    std::memcpy(to + begin, text.data() + begin, std::min(CopyPart, text.size() - begin));
  });
}

// Texts are at most 4 GiB less one byte long (RowText's limit), and so is the text they lie in.
void CheckTextSize(size_t bytes) {
  if (bytes >= std::numeric_limits<uint32_t>::max())
    throw std::length_error("RowStore: a manifest text of 4 GiB or more");
}

}  // namespace

RowStore::RowStore(size_t rows, std::string_view text) {
  CheckTextSize(text.size());
  HoldText(text.size() + 1, 0);
  CopyText(copy_, text);
  copy_[text.size()] = '\0';
  copySize_ = text.size();
  ExpectRows(rows);
}

RowStore::RowStore(const std::string& path) {
  size_t filled = 0;
  auto room = [this](size_t bytes, size_t kept) {
    CheckTextSize(bytes);
    HoldText(bytes, kept);
    return copy_;
  };
  if (auto failed = Engine::ReadFileToRoom(path, room, filled))
    Engine::ThrowFileError("RowStore", path, *failed);
  // The room is always larger than what fills it: there is a byte for the NUL.
  copy_[filled] = '\0';
  copySize_ = filled;
  ExpectRows(0);
}

RowStore::RowStore(const RowStore& whole, std::shared_ptr<Block> large, char* room, size_t rows,
                   size_t bytes)
    : first_(whole.first_), copy_(whole.copy_), copySize_(whole.copySize_), large_(std::move(large)),
      room_(room), roomRows_(rows), roomBytes_(bytes) {
  blockRows_ = std::clamp<size_t>(rows, 64, size_t{1} << 20);
}

std::vector<std::unique_ptr<RowStore>> RowStore::Parts(const RowStore& whole,
                                                       const std::vector<size_t>& rows) {
  // Each carved block: its header, its rows and the store's usual spare room, rounded to a cache
  // line so that two threads never write into one. A store makes its block where it first
  // needs it, so that each thread takes the page faults of its own rows.
  auto carvedBytes = [](size_t count) {
    return (sizeof(Block) + count * sizeof(VersionFileInfo) + 4096 + 63) & ~size_t{63};
  };
  size_t total = 64;  // room to start the first carved block on a cache line
  for (size_t count : rows) total += carvedBytes(count);
  auto large = Block::Create(0, total);
  char* at = large->texts();
  at += (64 - reinterpret_cast<uintptr_t>(at) % 64) % 64;
  std::vector<std::unique_ptr<RowStore>> parts;
  parts.reserve(rows.size());
  for (size_t count : rows) {
    const size_t bytes = carvedBytes(count);
    parts.push_back(std::unique_ptr<RowStore>(new RowStore(whole, large, at, count, bytes)));
    at += bytes;
  }
  return parts;
}

void RowStore::HoldText(size_t bytes, size_t kept) {
  auto text = Block::Create(0, bytes);
  if (kept > 0) std::memcpy(text->texts(), copy_, kept);
  first_ = std::move(text);
  copy_ = first_->texts();
}

void RowStore::ExpectRows(size_t rows) {
  blockRows_ = std::clamp<size_t>(rows, 64, size_t{1} << 20);
  // Room for the texts that are not in the manifest text: a manifest's own version for its
  // three-field rows, unescaped quoted fields.
  spareBytes_ = std::clamp<size_t>(copySize_ / 16, 4096, size_t{4} << 20);
}

void RowStore::NewBlock(size_t spareBytes) {
  if (room_) {
    // The first block of a part, in its room of the large block.
    char* room = std::exchange(room_, nullptr);
    auto* header = new (room) Block{roomBytes_, roomRows_, 0, first_, std::move(large_)};
    // Should the shared state not be had, shared_ptr destroys the block itself.
    std::shared_ptr<Block> carved(header, Block::Destroy, OwnLineAllocator<Block>());
    if (roomRows_ > 0 && static_cast<size_t>(carved->end() - carved->texts()) >= spareBytes) {
      block_ = std::move(carved);
      spare_ = block_->texts();
      spareEnd_ = block_->end();
      lastVersion_ = {};
      return;
    }
  }
  auto next = Block::Create(blockRows_, std::max(spareBytes_, spareBytes));
  next->textOwner = first_;
  block_ = std::move(next);
  spare_ = block_->texts();
  spareEnd_ = block_->end();
  lastVersion_ = {};
}

void RowStore::Place(RowText& field, std::string_view text) {
  std::memcpy(spare_, text.data(), text.size());
  spare_[text.size()] = '\0';
  field.SetStored(spare_, text.size());
  spare_ += text.size() + 1;
}

void RowStore::Set(RowText& field, std::string_view text) {
  // `field` is a new row's empty text: nothing to release.
  if (text.empty()) return;
  const auto at = reinterpret_cast<uintptr_t>(text.data());
  const auto copy = reinterpret_cast<uintptr_t>(copy_);
  if (at >= copy && at + text.size() <= copy + copySize_) {
    char* place = copy_ + (at - copy);
    place[text.size()] = '\0';
    field.SetStored(place, text.size());
  } else {
    Place(field, text);
  }
}

std::shared_ptr<VersionFileInfo> RowStore::Make(std::string_view path, std::string_view md5,
                                                 uint64_t size, std::string_view version) {
  // Room for texts that are not in the copy (at most all three).
  const size_t spareBytes = path.size() + md5.size() + version.size() + 3;
  if (!block_ || block_->count == block_->capacity || static_cast<size_t>(spareEnd_ - spare_) < spareBytes)
    NewBlock(spareBytes);
  VersionFileInfo* row = new (block_->rows() + block_->count) VersionFileInfo();
  ++block_->count;
  Set(row->path, path);
  Set(row->md5, md5);
  row->size = size;
  if (!version.empty() && EqualText(version, lastVersion_)) {
    row->version.SetStored(lastVersion_.data(), lastVersion_.size());
  } else {
    Set(row->version, version);
    lastVersion_ = row->version.view();
  }
  return std::shared_ptr<VersionFileInfo>(block_, row);
}

}  // namespace Orvane
