#include "engine/ui/TextureDecode.h"

#include <span>
#include <utility>

#include "engine/platform/File.h"
#include "engine/platform/PackageArchive.h"

namespace Engine {

TextureDecode::TextureDecode(std::string path) : path_(std::move(path)), result_(std::make_shared<Result>()) {
  task_ = ThreadPool::Run([path = path_, result = result_] {
    // Read, not mapped: a file rewritten in place while mapped would fault the reader.
    std::string bytes;
    if (ReadLocal(path, bytes)) return;
    auto texture = std::make_shared<Texture2D>();
    if (texture->LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
      result->texture = std::move(texture);
  });
}

std::shared_ptr<Texture2D> TextureDecode::Take() {
  task_.Wait();
  return std::move(result_->texture);
}

}  // namespace Engine
