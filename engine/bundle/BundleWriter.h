#pragma once
// BundleWriter: makes an asset bundle (BundleFormat.h) from text assets, templates, textures and
// fonts.
// Used by the publisher and by tests.
//
//   BundleWriter writer;
//   writer.AddText("HotUpdate.dll", moduleBytes);
//   writer.AddTemplate("uigamestart", startScreenRoot);   // a live tree, or its JSON form
//   writer.WriteFile(folder + "/uigamestart");
//
// The output depends only on what was added, in what order: the index comes first, then the
// assets in the order added, each with a fixed time stamp and fixed attributes. The same input
// gives the same bytes (and so the same MD5) on any machine and in any time zone.
// Entry names are made from the asset names: "assets/" + the name with every byte other than
// letters, digits, '.', '_' and '-' replaced by '_', plus ".json" for a template and ".png" /
// ".jpg" for a PNG / JPEG texture and ".glb" / ".gltf" for a skeleton (unless the name already ends so); "~2", "~3"... keep them unique.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/bundle/BundleFormat.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API BundleWriter {
 public:
  // Entries other than textures are deflated; false stores every entry as it is, for a bundle
  // that goes out as zstd deltas (a patch between two deflated entries is nearly the whole file).
  bool deflate = true;

  // Each Add throws std::invalid_argument for an empty name or a name added before.
  void AddText(std::string name, std::vector<uint8_t> bytes);
  void AddText(std::string name, std::string_view bytes);
  // Also throws std::invalid_argument when the tree's shape is refused (Template::FromJson's text).
  void AddTemplate(std::string name, const nlohmann::json& tree);
  // The tree's JSON form by TemplateWriter; throws std::invalid_argument with its error.
  void AddTemplate(std::string name, const GameObject& root);
  // Encoded image bytes (PNG, JPEG); stored without compression.
  void AddTexture(std::string name, std::vector<uint8_t> bytes);
  // A font file's bytes (TrueType / OpenType), stored compressed.
  void AddFont(std::string name, std::vector<uint8_t> bytes);
  // glTF 2.0 bytes; the entry ends in ".glb" for binary glTF, ".gltf" otherwise.
  void AddSkeleton(std::string name, std::vector<uint8_t> bytes);

  // The bundle's bytes. Throws std::runtime_error if libzip fails.
  std::vector<uint8_t> Write() const;
  // Writes the bundle atomically (AtomicFile); throws std::filesystem::filesystem_error. The
  // folder must exist.
  void WriteFile(const std::string& path) const;

  // Number of assets added.
  size_t size() const { return items_.size(); }

 private:
  struct Item {
    std::string name;
    AssetKind kind;
    std::string entry;
    std::vector<uint8_t> bytes;
  };
  void Add(std::string name, AssetKind kind, std::string extension, std::vector<uint8_t> bytes);

  std::vector<Item> items_;
  std::set<std::string, std::less<>> names_;
  std::set<std::string, std::less<>> entries_;
};

}  // namespace Engine
