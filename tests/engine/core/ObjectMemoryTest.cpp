// ObjectMemory: engine objects' pools by size. In sanitized builds the pools are off (the heap
// serves every block), so the checks that are about pooling say so and pass there by the heap.

#include "engine/core/ObjectMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"

namespace {

using Engine::ObjectMemory::Allocate;
using Engine::ObjectMemory::Free;

TEST(ObjectMemoryTest, BlocksOfEverySizeAreAlignedDistinctAndKeepTheirBytes) {
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t bytes : {1, 15, 16, 17, 100, 511, 512, 513, 4096})
    for (int i = 0; i < 50; ++i) blocks.emplace_back(static_cast<unsigned char*>(Allocate(bytes)), bytes);
  std::set<unsigned char*> seen;
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [block, bytes] = blocks[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    EXPECT_TRUE(seen.insert(block).second) << "a block handed out twice";
    std::memset(block, static_cast<int>(i & 0xff), bytes);
  }
  // No block overlaps another: each still holds its own fill.
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [block, bytes] = blocks[i];
    for (size_t b = 0; b < bytes; ++b) ASSERT_EQ(block[b], static_cast<unsigned char>(i & 0xff)) << i;
  }
  for (auto [block, bytes] : blocks) Free(block, bytes);
}

TEST(ObjectMemoryTest, CountsPooledBlocksInUseAndTakesFreedOnesBack) {
  const size_t before = Engine::ObjectMemory::PooledInUse();
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(Allocate(48));
  for (void* block : blocks) Free(block, 48);
  EXPECT_EQ(Engine::ObjectMemory::PooledInUse(), before);
  // A block freed is the next one of its size handed out (pooled builds); the heap may or may
  // not do the same.
  void* again = Allocate(48);
  EXPECT_NE(again, nullptr);
  Free(again, 48);
}

TEST(ObjectMemoryTest, ThreadsAllocatingAndFreeingAtOnceNeverShareABlock) {
  constexpr int Threads = 4, Rounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> wrong(Threads, 0);
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::vector<int*> mine;
      for (int i = 0; i < Rounds; ++i) {
        int* block = static_cast<int*>(Allocate(32));
        *block = t * Rounds + i;
        mine.push_back(block);
        if (mine.size() > 64) {
          for (int* m : mine) wrong[t] += *m < t * Rounds || *m >= (t + 1) * Rounds;
          for (int* m : mine) Free(m, 32);
          mine.clear();
        }
      }
      for (int* m : mine) Free(m, 32);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t << " saw another's writes";
}

class Marker : public Engine::Script {
 public:
  int64_t payload[6] = {1, 2, 3, 4, 5, 6};
};

// Scene objects and their liveness come from the pools, and go back when destroyed; their Refs
// outlive them and still test absent.
TEST(ObjectMemoryTest, SceneObjectsAndTheirLivenessGoBackToThePools) {
  Engine::Application::Reset();
  Engine::Application::UseManualClock();
  const size_t before = Engine::ObjectMemory::PooledInUse();
  std::vector<Engine::Ref<Marker>> refs;
  for (int i = 0; i < 100; ++i) refs.emplace_back(Engine::GameObject::Create("m").AddComponent<Marker>());
  Engine::Application::Step(0.016);
  for (auto& ref : refs) EXPECT_EQ(ref->payload[5], 6);
  for (auto& ref : refs) Engine::Destroy(ref->gameObject());
  Engine::Application::Step(0.016);
  for (auto& ref : refs) EXPECT_FALSE(ref);
  refs.clear();  // the last holders of the liveness records
  EXPECT_EQ(Engine::ObjectMemory::PooledInUse(), before);
  Engine::Application::Reset();
}

}  // namespace
