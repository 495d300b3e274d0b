#include "engine/core/ObjectMemory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace Engine::ObjectMemory {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif
#else
constexpr bool Pooled = true;
#endif

constexpr size_t Step = 16;
constexpr size_t Largest = 512;
constexpr size_t Classes = Largest / Step;
constexpr size_t SlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  FreeBlock* free = nullptr;  // blocks given back, last freed first
  char* cursor = nullptr;     // the current slab's next unused byte
  char* end = nullptr;
};

struct Pools {
  std::atomic_flag lock = ATOMIC_FLAG_INIT;
  std::array<Pool, Classes> pools{};
  size_t inUse = 0;

  // Held for a few instructions: a waiter spins rather than sleeps.
  void Lock() {
    while (lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void Unlock() { lock.clear(std::memory_order_release); }
};

// Never destroyed: objects may be freed during exit, after static destructors have run.
Pools& P() {
  static Pools* pools = new Pools();
  return *pools;
}

size_t ClassOf(size_t bytes) { return (bytes + Step - 1) / Step - 1; }

}  // namespace

void* Allocate(size_t bytes) {
  if (!Pooled || bytes == 0 || bytes > Largest) return ::operator new(bytes);
  const size_t index = ClassOf(bytes);
  const size_t blockBytes = (index + 1) * Step;
  Pools& pools = P();
  pools.Lock();
  Pool& pool = pools.pools[index];
  void* block = nullptr;
  if (pool.free) {
    block = pool.free;
    pool.free = pool.free->next;
    // The next block taken reads its link from memory last touched when it was freed: fetch
    // it now, while this one is being filled, rather than wait for it then.
    if (pool.free) __builtin_prefetch(pool.free, 1);
  } else {
    if (static_cast<size_t>(pool.end - pool.cursor) < blockBytes) {
      // A slab is never freed; what is left of the last one (less than a block) goes unused.
      char* slab;
      try {
        slab = static_cast<char*>(::operator new(SlabBytes));
      } catch (...) {
        pools.Unlock();
        throw;
      }
      pool.cursor = slab;
      pool.end = slab + SlabBytes;
    }
    block = pool.cursor;
    pool.cursor += blockBytes;
  }
  ++pools.inUse;
  pools.Unlock();
  return block;
}

void Free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (!Pooled || bytes == 0 || bytes > Largest) return ::operator delete(block);
  Pools& pools = P();
  pools.Lock();
  Pool& pool = pools.pools[ClassOf(bytes)];
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = pool.free;
  pool.free = freed;
  --pools.inUse;
  pools.Unlock();
}

size_t PooledInUse() {
  Pools& pools = P();
  pools.Lock();
  const size_t count = pools.inUse;
  pools.Unlock();
  return count;
}

}  // namespace Engine::ObjectMemory
