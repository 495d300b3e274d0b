// What the browser build does differently from the desktop's, run in wasm under Node.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/platform/ThreadPool.h"
#include "engine/ui/Texture2D.h"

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

// The browser build decodes PNG only: a JPEG is refused and the texture keeps its picture.
TEST(BrowserTexture2D, RefusesJpegAndKeepsItsPicture) {
  const std::vector<uint8_t> jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  Texture2D texture(2, 1, Color{1, 0, 0, 1});
  EXPECT_FALSE(texture.LoadImage(jpegStart));
  EXPECT_EQ(texture.width(), 2);
  EXPECT_EQ(texture.GetPixel32(1, 0), (Color32{255, 0, 0, 255}));
}

}  // namespace
