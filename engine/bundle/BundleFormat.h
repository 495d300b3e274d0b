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

// Bounds on what a bundle may take once open. A bundle comes from outside even when its release
// is signed, and deflate makes a megabyte of a kilobyte: without them a small file could state,
// or hold, entries of gigabytes, or pictures that decode to as much.
//
// Largest uncompressed entry a bundle may state (256 MiB); a larger one refuses the bundle.
inline constexpr uint64_t MaxEntryBytes = uint64_t{256} << 20;
// Largest index and largest template entry (16 MiB each): both are parsed whole into a JSON tree
// several times their size.
inline constexpr uint64_t MaxIndexBytes = uint64_t{16} << 20;
inline constexpr uint64_t MaxTemplateBytes = uint64_t{16} << 20;
// The index and the entries it names inflate together to at most MaxInflation times the bundle's
// own bytes, or to MinInflatedBytes for a bundle too small for that to reach it.
inline constexpr uint64_t MaxInflation = 100;
inline constexpr uint64_t MinInflatedBytes = uint64_t{4} << 20;
// Pixels the pictures (texture assets) a bundle hands out may decode to together, counted by the
// sizes their headers state (64 Mi pixels: 256 MiB of RGBA).
inline constexpr int64_t MaxPicturePixels = int64_t{64} << 20;

// What the index and entries of a bundle of `bundleBytes` may inflate to together.
constexpr uint64_t InflationAllowance(uint64_t bundleBytes) {
  return bundleBytes > MinInflatedBytes / MaxInflation ? bundleBytes * MaxInflation : MinInflatedBytes;
}

ORVANE_API std::string_view KindName(AssetKind kind);
ORVANE_API std::optional<AssetKind> ParseKind(std::string_view name);

// Relative, no "..", no empty part, no backslash, no NUL. `folderAllowed` also accepts one
// trailing "/" (the directory entries some zip tools add).
ORVANE_API bool IsSafeEntryName(std::string_view name, bool folderAllowed = false);

}  // namespace BundleFormat
}  // namespace Engine
