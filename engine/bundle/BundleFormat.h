#pragma once
// The asset-bundle format, shared by the reader (AssetBundle) and the writer (BundleWriter).
//
// A bundle is a zip archive. Its entry "bundle.json" is the index:
//
//   {"format": 1,
//    "assets": [{"name": "uigamestart",   "kind": "template", "entry": "assets/uigamestart.json"},
//               {"name": "HotUpdate.dll", "kind": "text",     "entry": "assets/HotUpdate.dll"},
//               {"name": "startLogo",     "kind": "texture",  "entry": "assets/startLogo.png"},
//               {"name": "title",         "kind": "font",     "entry": "assets/title.ttf"},
//               {"name": "hero",          "kind": "skeleton", "entry": "assets/hero.glb"}]}
//
// Kinds: "text" (a text asset: the entry's bytes as they are), "template" (a scene-object tree,
// JSON, see Template.h), "texture" (encoded image bytes; the UI layer decodes them), "font" (a
// TrueType / OpenType file's bytes; the UI layer's Font reads them), "skeleton" (glTF 2.0
// bytes, a .glb or a .gltf with embedded buffers; SkeletonData reads them). Asset names
// are matched exactly. Entry names are relative, with no ".." part, no empty part, no backslash
// and no NUL.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

enum class AssetKind { Text, Template, Texture, Font, Skeleton };

namespace BundleFormat {

inline constexpr std::string_view IndexEntry = "bundle.json";
inline constexpr int Version = 1;
// Largest uncompressed entry a bundle may declare (1 GiB); a larger one refuses the bundle.
inline constexpr uint64_t MaxEntryBytes = uint64_t{1} << 30;
// Largest index (16 MiB).
inline constexpr uint64_t MaxIndexBytes = uint64_t{16} << 20;

ORVANE_API std::string_view KindName(AssetKind kind);
ORVANE_API std::optional<AssetKind> ParseKind(std::string_view name);

// Relative, no "..", no empty part, no backslash, no NUL. `folderAllowed` also accepts one
// trailing "/" (the directory entries some zip tools add).
ORVANE_API bool IsSafeEntryName(std::string_view name, bool folderAllowed = false);

}  // namespace BundleFormat
}  // namespace Engine
