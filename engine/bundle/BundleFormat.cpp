/*
 * Maps asset kinds to the names used in the index and back, and checks entry names part by part.
 * KindName and ParseKind must list the same pairs, or a written index could not be read back.
 */
#include "engine/bundle/BundleFormat.h"

namespace Engine::BundleFormat {

std::string_view KindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::Text: return "text";
    case AssetKind::Template: return "template";
    case AssetKind::Texture: return "texture";
    case AssetKind::Font: return "font";
    case AssetKind::Skeleton: return "skeleton";
  }
  return "text";
}

std::optional<AssetKind> ParseKind(std::string_view name) {
  if (name == "text") return AssetKind::Text;
  if (name == "template") return AssetKind::Template;
  if (name == "texture") return AssetKind::Texture;
  if (name == "font") return AssetKind::Font;
  if (name == "skeleton") return AssetKind::Skeleton;
  return std::nullopt;
}

bool IsSafeEntryName(std::string_view name, bool folderAllowed) {
  // A lone "/" keeps its slash, so it still fails below as an empty part.
  if (folderAllowed && name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  while (true) {
    size_t slash = name.find('/');
    // With no slash left, substr takes the rest. "/a" and "a//b" each yield an empty part and are
    // refused.
    std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace Engine::BundleFormat
