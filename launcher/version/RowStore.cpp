#include "launcher/version/RowStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "launcher/version/LargeBlocks.h"

namespace Orvane {

// One block of row memory. Its header counts the rows placed in it that are still alive; the
// store holds a large bias on that count until it seals the chunk, so the count reaches zero
// only once the store is done with the chunk and every row placed in it is gone.
class RowStore::Chunk {
 public:
  static Chunk* Create(size_t bytes) {
    bytes = std::max(bytes, sizeof(Chunk) + 256);
    return new (AllocateLarge(bytes)) Chunk(bytes);
  }

  // `bytes` at `align` (a power of two up to 16), or nullptr when the chunk is full.
  void* Take(size_t bytes, size_t align) {
    auto at = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~uintptr_t{align - 1};
    char* start = reinterpret_cast<char*>(at);
    if (start > end_ || static_cast<size_t>(end_ - start) < bytes) return nullptr;
    next_ = start + bytes;
    return start;
  }
  void* TakeRow(size_t bytes, size_t align) {
    void* row = Take(bytes, align);
    if (row) ++placed_;
    return row;
  }
  size_t Room() const { return static_cast<size_t>(end_ - next_); }

  // The store places nothing more here.
  void Seal() noexcept { Drop(Bias - placed_); }
  // A row placed here is gone.
  void Release() noexcept { Drop(1); }

 private:
  static constexpr size_t Bias = size_t{1} << 62;

  explicit Chunk(size_t bytes)
      : bytes_(bytes), next_(reinterpret_cast<char*>(this) + sizeof(Chunk)),
        end_(reinterpret_cast<char*>(this) + bytes) {}

  void Drop(size_t count) noexcept {
    if (live_.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    size_t bytes = bytes_;
    this->~Chunk();
    FreeLarge(this, bytes);
  }

  std::atomic<size_t> live_{Bias};
  size_t placed_ = 0;  // rows placed; only the store's thread counts, before Seal
  size_t bytes_;  // of the whole block, this header included
  char* next_;
  char* end_;
};

namespace {

// Places each row's shared-ownership block in a chunk and hands it back to the chunk.
template <typename T>
struct ChunkAllocator {
  using value_type = T;
  RowStore::Chunk* chunk;

  explicit ChunkAllocator(RowStore::Chunk* c) noexcept : chunk(c) {}
  template <typename U>
  ChunkAllocator(const ChunkAllocator<U>& other) noexcept : chunk(other.chunk) {}  // NOLINT

  T* allocate(size_t n) {
    void* memory = chunk->TakeRow(n * sizeof(T), alignof(T));
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T*, size_t) noexcept { chunk->Release(); }

  template <typename U>
  bool operator==(const ChunkAllocator<U>& other) const noexcept {
    return chunk == other.chunk;
  }
};

// Room for one row's shared-ownership block (object, counts, allocator) with slack to spare.
constexpr size_t RowBytes = sizeof(VersionFileInfo) + 64;

}  // namespace

RowStore::RowStore(size_t expectedBytes)
    : chunkBytes_(std::clamp<size_t>(expectedBytes, 16 << 10, 64 << 20)) {}

RowStore::~RowStore() {
  if (chunk_) chunk_->Seal();
}

void RowStore::NewChunk(size_t atLeast) {
  Chunk* next = Chunk::Create(std::max(chunkBytes_, atLeast + 256));
  if (chunk_) chunk_->Seal();
  chunk_ = next;
  lastVersion_ = {};
}

void RowStore::Place(RowText& field, std::string_view text) {
  if (text.empty()) return;
  char* copy = static_cast<char*>(chunk_->Take(text.size() + 1, 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  field = RowText(RowText::Stored{}, copy, text.size());
}

std::shared_ptr<VersionFileInfo> RowStore::Make(std::string_view path, std::string_view md5,
                                                 uint64_t size, std::string_view version) {
  const size_t bytes = RowBytes + path.size() + md5.size() + version.size() + 3;
  if (!chunk_ || chunk_->Room() < bytes) NewChunk(bytes);
  auto row = std::allocate_shared<VersionFileInfo>(ChunkAllocator<VersionFileInfo>(chunk_));
  Place(row->path, path);
  Place(row->md5, md5);
  row->size = size;
  if (!version.empty() && version == lastVersion_) {
    row->version = RowText(RowText::Stored{}, lastVersion_.data(), lastVersion_.size());
  } else {
    Place(row->version, version);
    lastVersion_ = row->version.view();
  }
  return row;
}

}  // namespace Orvane
