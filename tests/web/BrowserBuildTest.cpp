// What the browser build does differently from the desktop's, run in wasm under Node.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/code/ModuleLoader.h"
#include "engine/platform/ThreadPool.h"

using namespace Engine;

namespace {

TEST(BrowserThreadPool, RunsEachJobBeforeRunReturns) {
  EXPECT_EQ(ThreadPool::ThreadCount(), 1);
  std::vector<int> order;
  Task first = ThreadPool::Run([&] { order.push_back(1); });
  order.push_back(2);
  Task second = ThreadPool::Run([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  second.Wait();  // already over: returns at once
}

TEST(BrowserThreadPool, ThrowingJobEndsFaultedWithoutRaising) {
  Task task;
  EXPECT_NO_THROW(task = ThreadPool::Run([] { throw std::runtime_error("job failed"); }));
  EXPECT_TRUE(task.isDone());
  EXPECT_TRUE(task.isFaulted());
  EXPECT_EQ(task.error(), "job failed");
}

// The browser's module loader takes WebAssembly side modules only; anything else is refused
// before it reaches dlopen, with the reason, and nothing is listed as loaded.
TEST(BrowserModuleLoader, RefusesWhatIsNotASideModule) {
  const std::vector<uint8_t> wasm = {0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00};
  auto with = [](std::vector<uint8_t> bytes, std::vector<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"empty", {}, "ModuleLoader: empty module image"},
      {"ELF", {0x7f, 'E', 'L', 'F', 2, 1, 1, 0}, "ModuleLoader: an ELF shared library, not a WebAssembly side module"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "ModuleLoader: not a WebAssembly module"},
      // A program (its first section is the type section), not a side module.
      {"program", with(wasm, {0x01, 0x04, 0x01, 0x60, 0x00, 0x00}),
       "ModuleLoader: not a WebAssembly side module (no dylink section)"},
      // A custom section of another name first.
      {"other custom section", with(wasm, {0x00, 0x05, 0x04, 'n', 'a', 'm', 'e'}),
       "ModuleLoader: not a WebAssembly side module (no dylink section)"},
      // A dylink section whose size runs past the end.
      {"cut", with(wasm, {0x00, 0x7f, 0x08, 'd', 'y', 'l', 'i', 'n', 'k', '.', '0'}), "ModuleLoader: truncated module image"},
      {"header only", wasm, "ModuleLoader: not a WebAssembly side module (no dylink section)"},
  };
  NativeModuleLoader loader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleLoader::Result result = loader.Load(c.bytes);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, c.error);
  }
  EXPECT_TRUE(loader.LoadedModules().empty());
}

}  // namespace
