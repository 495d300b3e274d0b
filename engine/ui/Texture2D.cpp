#include "engine/ui/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/ui/StbImage.h"

namespace Engine {

Color32 Color32::From(Color c) {
  auto channel = [](float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

Texture2D::Texture2D(int width, int height, Color fill) : Object("Texture2D"), width_(width), height_(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  Color32 c = Color32::From(fill);
  pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
    pixels_[i + 3] = c.a;
  }
}

Texture2D::Texture2D(int width, int height, std::vector<uint8_t> rgba)
    : Object("Texture2D"), width_(width), height_(height), pixels_(std::move(rgba)) {
  if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
  if (pixels_.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw std::invalid_argument("Texture2D: pixel bytes do not match the size");
}

size_t Texture2D::Offset(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("Texture2D: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside " + std::to_string(width_) + "x" + std::to_string(height_));
  return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  const uint8_t* p = &pixels_[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 value) {
  uint8_t* p = &pixels_[Offset(x, y)];
  p[0] = value.r;
  p[1] = value.g;
  p[2] = value.b;
  p[3] = value.a;
}

namespace {

// PNG's eight-byte signature or JPEG's start-of-image marker: the two formats textures take.
bool PngOrJpeg(std::span<const uint8_t> bytes) {
  static constexpr uint8_t Png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof Png && std::equal(std::begin(Png), std::end(Png), bytes.begin())) return true;
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace

bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  if (!PngOrJpeg(bytes)) return false;
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4), stbi_image_free);
  if (!decoded || w <= 0 || h <= 0) return false;
  const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  pixels_.assign(decoded.get(), decoded.get() + size);
  width_ = w;
  height_ = h;
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  if (pixels_.empty()) return out;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                        bytes + size);
  };
  if (!stbi_write_png_to_func(append, &out, width_, height_, 4, pixels_.data(), width_ * 4)) out.clear();
  return out;
}

}  // namespace Engine
