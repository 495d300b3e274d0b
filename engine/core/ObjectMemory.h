#pragma once
// Memory for engine objects (scene objects, components, assets): pools by size, 16 bytes apart up
// to 512 bytes, each carved from slabs of 64 KiB; larger objects come from the heap.
//
// Scenes make and destroy objects by the hundred thousand. From malloc, a burst of them costs
// more per object the more were freed before it (its bins are sorted as it goes), and objects of
// one kind end up strewn among everything else allocated between them, so a frame's pass over
// them misses the cache at every one. From a pool of their size, making one is taking the head of
// a list, and the components of one type lie side by side in the order they were made.
//
// Freed blocks go back to their pool for the next object of that size; pools never shrink. Any
// thread may allocate and free (one lock, held for a few instructions). Builds with a sanitizer
// use the heap throughout, so that it still sees every object's own bounds and lifetime.

#include <cstddef>
#include <new>

#include "engine/platform/Export.h"

namespace Engine::ObjectMemory {

// `bytes` of storage aligned to 16 (std::max_align_t); throws std::bad_alloc.
ORVANE_API void* Allocate(size_t bytes);
// Takes back a block from Allocate with the same `bytes`.
ORVANE_API void Free(void* block, size_t bytes) noexcept;

// Blocks handed out and not freed yet, of pooled sizes (for tests).
ORVANE_API size_t PooledInUse();

// The same pools for a std::allocate_shared (an object's liveness record, made with it).
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { Free(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept { return true; }
};

}  // namespace Engine::ObjectMemory
