/*
 * Walks the names an opened bundle lists, sends each to the loader of its kind, and ends by
 * unloading the bundle, so a caller must finish its own checks first.
 */
#pragma once
// Loads every asset of an opened bundle by its kind, and checks what the bundle says of itself.

#include <string>

#include "FuzzSupport.h"
#include "engine/bundle/AssetBundle.h"

namespace Fuzz {

inline void LoadAll(Engine::AssetBundle& bundle) {
  for (const std::string& name : bundle.AllAssetNames()) {
    Check(bundle.Contains(name), "a listed asset is not contained");
    auto kind = bundle.KindOf(name);
    Check(kind.has_value(), "a listed asset has no kind");
    switch (*kind) {
      case Engine::AssetKind::Text:
        // A load that gives nothing is accepted; only a result that exists is checked.
        if (auto text = bundle.LoadTextAsset(name)) Check(text->name == name, "a text asset's name");
        break;
      case Engine::AssetKind::Template:
        // The second load must compare equal to the first.
        if (auto made = bundle.LoadTemplate(name)) Check(bundle.LoadTemplate(name) == made, "a template is read twice");
        break;
      case Engine::AssetKind::Texture:
        // The result is dropped, as for fonts and skeletons below: only the load itself is
        // exercised.
        bundle.LoadTextureBytes(name);
        break;
      case Engine::AssetKind::Font:
        bundle.LoadFontBytes(name);
        break;
      case Engine::AssetKind::Skeleton:
        bundle.LoadSkeletonBytes(name);
        break;
    }
  }
  bundle.Unload(true);
  Check(!bundle.loaded() && bundle.AllAssetNames().empty(), "an unloaded bundle still lists assets");
}

}  // namespace Fuzz
