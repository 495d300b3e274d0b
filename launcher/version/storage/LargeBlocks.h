#pragma once
// Memory for the large arrays a manifest read fills at once (row chunks, index tables). Blocks
// of 1 MiB and more are mapped straight from the kernel on a 2 MiB boundary with the advice to
// back them with huge pages: filling 10 MiB then takes five page faults instead of 2,560. The
// part of a block past its last whole huge page gets small pages, so that no memory past the
// block's end is cleared. Smaller blocks come from the heap.

#include <cstddef>
#include <type_traits>
#include <new>

#include "engine/platform/Export.h"

namespace Orvane {

// Throws std::bad_alloc. FreeLarge takes the same size back.
ORVANE_API void* AllocateLarge(size_t bytes);
ORVANE_API void FreeLarge(void* block, size_t bytes) noexcept;

template <typename T>
struct ORVANE_API LargeAllocator {
  using value_type = T;
  // Stateless: containers move their memory whole (libc++ 13 otherwise also compiles an
  // element-wise move, which entries that cannot be assigned refuse).
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;
  LargeAllocator() noexcept = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { FreeLarge(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

}  // namespace Orvane
