#include "engine/ui/Graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/platform/ThreadPool.h"
#include "engine/ui/Material.h"
#include "engine/ui/Shader.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

void Graphics::ForRows(int rowCount, const std::function<void(int, int)>& rows) {
  if (rowCount <= 0) return;
  const int workers = std::max(1, ThreadPool::ThreadCount());
  // Several bands a thread, taken in turn by the pool's threads and this one: bands that cost
  // more (the rows an effect covers) do not leave the other threads waiting for them.
  const int bands = std::min(rowCount, workers * 8);
  std::atomic<int> next{0};
  auto work = [&rows, &next, bands, rowCount] {
    for (int i = next.fetch_add(1); i < bands; i = next.fetch_add(1)) {
      const int first = static_cast<int>(static_cast<int64_t>(rowCount) * i / bands);
      const int end = static_cast<int>(static_cast<int64_t>(rowCount) * (i + 1) / bands);
      rows(first, end);
    }
  };
  std::vector<Task> tasks;
  tasks.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers && i + 1 < bands; ++i) tasks.push_back(ThreadPool::Run(work));
  std::exception_ptr failed;
  try {
    work();
  } catch (...) {
    failed = std::current_exception();
    next = bands;  // the others stop after the band they are in
  }
  // Every band is waited for before anything is raised: they all read `rows` from this frame.
  for (const Task& task : tasks) task.Wait();
  if (failed) std::rethrow_exception(failed);
  for (const Task& task : tasks)
    if (task.isFaulted()) std::rethrow_exception(task.exception());
}

void Graphics::BlitRows(const Texture2D& source, Texture2D& destination, const Material* material, int firstRow,
                        int endRow) {
  const int w = destination.width(), h = destination.height();
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, h);
  if (w <= 0 || firstRow >= endRow) return;
  const Shader* shader = material ? material->shader() : nullptr;
  std::span<uint8_t> out = destination.writablePixels();
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  ShaderContext context;
  context.source = &source;
  context.material = material;
  // A prepared shader reads its parameters here, once for the band; its row form, when it has
  // one, draws the band.
  Shader::Function function;
  if (shader && shader->hasRows()) {
    if (const Shader::RowFunction rows = shader->PrepareRows(context, w, h)) {
      for (int y = firstRow; y < endRow; ++y) rows(y, out.subspan(static_cast<size_t>(y) * rowBytes, rowBytes));
      return;
    }
  } else if (shader) {
    function = shader->Prepare(context);
  }
  // A plain copy of a same-sized source keeps its bytes exactly.
  if (!function && source.width() == w && source.height() == h) {
    const size_t from = static_cast<size_t>(firstRow) * rowBytes;
    std::memcpy(out.data() + from, source.pixels().data() + from, static_cast<size_t>(endRow - firstRow) * rowBytes);
    return;
  }
  for (int y = firstRow; y < endRow; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    context.uv.y = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    for (int x = 0; x < w; ++x) {
      context.uv.x = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      const Color32 c = Color32::From(function ? function(context) : context.Sample(context.uv));
      row[x * 4] = c.r;
      row[x * 4 + 1] = c.g;
      row[x * 4 + 2] = c.b;
      row[x * 4 + 3] = c.a;
    }
  }
}

void Graphics::Blit(const Texture2D& source, Texture2D& destination, Material* material) {
  if (destination.format() != TextureFormat::RGBA32)
    throw std::invalid_argument("Graphics::Blit: the destination must be an RGBA32 texture");
  if (destination.width() == 0 && destination.height() == 0) destination.Reinitialize(source.width(), source.height());
  if (&source == &destination) {
    // Reading and writing the same pixels from several bands would mix old and new ones.
    const Texture2D copy(source.width(), source.height(), source.pixels());
    Blit(copy, destination, material);
    return;
  }
  ForRows(destination.height(),
          [&](int first, int end) { BlitRows(source, destination, material, first, end); });
}

void Graphics::Blit(const Texture2D& source, Texture2D& destination, Material* material, PixelRect within) {
  if (destination.format() != TextureFormat::RGBA32)
    throw std::invalid_argument("Graphics::Blit: the destination must be an RGBA32 texture");
  within = within.Intersect({0, 0, destination.width(), destination.height()});
  if (within.empty()) return;
  if (&source == &destination) {
    const Texture2D copy(source.width(), source.height(), source.pixels());
    Blit(copy, destination, material, within);
    return;
  }
  ForRows(within.y1 - within.y0, [&](int first, int end) {
    BlitRows(source, destination, material, within.y0 + first, within.y0 + end);
  });
}

}  // namespace Engine
