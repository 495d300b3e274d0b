#pragma once
// Loads every asset of an opened bundle by its kind, and checks what the bundle says of itself
// and the bounds it keeps to: no asset larger than a bundle of its size may inflate to, and no
// more pixels in the pictures handed out than its budget.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/data/ImageHeader.h"

namespace Fuzz {

inline void LoadAll(Engine::AssetBundle& bundle, size_t bundleBytes) {
  namespace Format = Engine::BundleFormat;
  const uint64_t largest = std::min(Format::MaxEntryBytes, Format::InflationAllowance(bundleBytes));
  auto bounded = [&](const std::optional<std::vector<uint8_t>>& bytes) {
    Check(!bytes || bytes->size() <= largest, "an asset larger than its bundle may inflate to");
  };
  auto boundedText = [&](const Engine::TextAsset& text) {
    Check(text.bytes.size() <= largest, "an asset larger than its bundle may inflate to");
  };
  int64_t pixels = 0;
  for (const std::string& name : bundle.AllAssetNames()) {
    Check(bundle.Contains(name), "a listed asset is not contained");
    auto kind = bundle.KindOf(name);
    Check(kind.has_value(), "a listed asset has no kind");
    switch (*kind) {
      case Engine::AssetKind::Text:
        if (auto text = bundle.LoadTextAsset(name)) {
          Check(text->name == name, "a text asset's name");
          boundedText(*text);
        }
        break;
      case Engine::AssetKind::Template:
        if (auto made = bundle.LoadTemplate(name)) Check(bundle.LoadTemplate(name) == made, "a template is read twice");
        break;
      case Engine::AssetKind::Texture: {
        auto bytes = bundle.LoadTextureBytes(name);
        bounded(bytes);
        if (auto header = bytes ? Engine::ReadImageHeader(*bytes) : std::nullopt) pixels += header->width * header->height;
        Check(pixels <= Format::MaxPicturePixels, "pictures handed out past the bundle's pixel budget");
        break;
      }
      case Engine::AssetKind::Font:
        bounded(bundle.LoadFontBytes(name));
        break;
      case Engine::AssetKind::Skeleton:
        bounded(bundle.LoadSkeletonBytes(name));
        break;
    }
  }
  bundle.Unload(true);
  Check(!bundle.loaded() && bundle.AllAssetNames().empty(), "an unloaded bundle still lists assets");
}

}  // namespace Fuzz
