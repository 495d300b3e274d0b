#include "launcher/version/storage/LargeBlocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace Orvane {
namespace {

constexpr size_t HugePage = size_t{2} << 20;
constexpr size_t MapFrom = size_t{1} << 20;

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// The block's length in whole pages: a mapping ends on a page boundary.
size_t Rounded(size_t bytes) { return (bytes + PageSize() - 1) & ~(PageSize() - 1); }

}  // namespace

void* AllocateLarge(size_t bytes) {
  if (bytes < MapFrom) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
  }
  const size_t size = Rounded(bytes);
  // Map a huge page more than needed and give back the ends, leaving a block that starts on a
  // huge page boundary. It ends where the bytes asked for end: the kernel backs only the whole
  // huge pages inside it with huge pages, and the rest with small ones that cost nothing until
  // touched (a block rounded up to a whole huge page would have the kernel clear up to 2 MiB
  // that nobody uses).
  void* map = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(map);
  auto aligned = (start + HugePage - 1) & ~uintptr_t{HugePage - 1};
  if (aligned > start) munmap(map, aligned - start);
  if (size_t tail = start + size + HugePage - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // advice only: small pages work as well
  return block;
}

void FreeLarge(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < MapFrom)
    std::free(block);
  else
    munmap(block, Rounded(bytes));
}

}  // namespace Orvane
