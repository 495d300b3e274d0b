// Picture decoding (PNG through libspng or zlib, JPEG through libjpeg-turbo) into a texture: a
// picture that decodes has its size's pixels within the limits; one that does not leaves the
// texture as it was; a small decoded picture encodes to PNG and decodes back to the same pixels.

#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "engine/ui/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine::Texture2D texture(2, 1);
  const std::vector<uint8_t> before = texture.pixels();
  if (!texture.LoadImage(std::span(data, size))) {
    Fuzz::Check(texture.width() == 2 && texture.height() == 1 && texture.pixels() == before,
                "a refused picture changed the texture");
    return 0;
  }
  const int64_t w = texture.width(), h = texture.height();
  Fuzz::Check(w > 0 && h > 0 && w <= Engine::Texture2D::MaxImageSide && h <= Engine::Texture2D::MaxImageSide &&
                  w * h <= Engine::Texture2D::MaxImagePixels,
              "a decoded picture outside the limits");
  Fuzz::Check(texture.pixels().size() == static_cast<size_t>(w * h * 4), "pixel bytes do not match the size");
  if (w * h <= 4096) {
    std::vector<uint8_t> png = texture.EncodeToPNG();
    Engine::Texture2D again;
    Fuzz::Check(again.LoadImage(png) && again.pixels() == texture.pixels(), "a PNG of the texture decodes differently");
  }
  return 0;
}
