#pragma once
// AssetBundle: a bundle of assets opened from bytes (after a transfer, see AssetBundleRequest).
// The format is in BundleFormat.h: a zip archive with the index "bundle.json".
//
//   Result<std::shared_ptr<AssetBundle>> opened = AssetBundle::LoadFromMemory(bytes, "uigamestart");
//   if (!opened) return Log::Error(opened.error);         // "Bundle uigamestart: not a zip archive", ...
//   std::shared_ptr<AssetBundle> bundle = *opened;
//   std::optional<TextAsset> dll = bundle->LoadTextAsset("HotUpdate.dll");
//   std::shared_ptr<Template> screen = bundle->LoadTemplate("uigamestart");
//   Result<Ref<GameObject>> instance = screen->Instantiate(&canvas);
//   bundle->Unload(false);                                 // the instance stays
//
// Opening checks the whole index: every entry it names must exist and have a safe name, and every
// entry of the archive must have a safe name; the sizes the entries state must keep to the bounds
// of BundleFormat.h (each at most MaxEntryBytes, a template at most MaxTemplateBytes, the index and
// its entries together at most InflationAllowance of the bundle's size); any fault refuses the
// bundle. Loads decompress one entry with its CRC checked, taking no more than it stated; a
// damaged entry is logged ("Bundle hero: entry assets/a is damaged (...)") and gives no asset.
// Pictures handed out are held to a budget of decoded pixels (LoadTextureBytes). Error texts and
// log lines name the bundle when it was given a name. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/bundle/BundleFormat.h"
#include "engine/bundle/Template.h"
#include "engine/platform/Export.h"

struct zip;

namespace Engine {

// A text asset: bytes as the bundle holds them (a code image, a JSON document, ...).
struct ORVANE_API TextAsset {
  std::string name;            // the asset's name in its bundle
  std::vector<uint8_t> bytes;  // exactly the entry's bytes
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

class ORVANE_API AssetBundle final : public Object {
 public:
  // Opens a bundle held in memory; the bundle keeps the bytes until Unload. `name` (its file's,
  // say) becomes the bundle's name, which its error texts and log lines carry after "Bundle".
  // Errors: "Bundle: not a zip archive", "Bundle: damaged archive (...)", "Bundle: index entry
  // missing", "Bundle: index is not valid JSON", "Bundle: unsupported format N", "Bundle: bad
  // entry name X", "Bundle: entry X of asset Y missing", "Bundle: entry X too large (N bytes)",
  // "Bundle: entry X too large for the bundle (...)", ... ("Bundle hero: ..." with a name).
  static Result<std::shared_ptr<AssetBundle>> LoadFromMemory(std::vector<uint8_t> bytes, std::string name = {});

  // False once unloaded.
  bool Contains(std::string_view name) const;
  // In index order; empty once unloaded.
  std::vector<std::string> AllAssetNames() const;
  std::optional<AssetKind> KindOf(std::string_view name) const;

  // Absent when no text asset has that name, when the entry is damaged (logged), or once unloaded.
  std::optional<TextAsset> LoadTextAsset(std::string_view name);
  // The template of that name, read once and then shared (the same object on each call); null
  // when there is none, its JSON is refused (logged), or once unloaded. Instances made from it
  // belong to this bundle until Unload.
  std::shared_ptr<Template> LoadTemplate(std::string_view name);
  // The encoded image bytes of a texture asset; absent as for LoadTextAsset, and when the picture,
  // by the size its header states (ImageHeader.h), would take the pictures the bundle has handed
  // out past BundleFormat::MaxPicturePixels (logged, naming the picture and its entry). A picture
  // counts once, however often it is loaded; bytes without such a header count nothing, since no
  // decoder takes them.
  std::optional<std::vector<uint8_t>> LoadTextureBytes(std::string_view name);
  // The font file bytes of a font asset (Font::LoadFromMemory reads them); absent as for
  // LoadTextAsset.
  std::optional<std::vector<uint8_t>> LoadFontBytes(std::string_view name);
  // The glTF bytes of a skeleton asset (SkeletonData::Load reads them); absent as for LoadTextAsset.
  std::optional<std::vector<uint8_t>> LoadSkeletonBytes(std::string_view name);

  // Releases the archive and its bytes; later loads give nothing, and the bundle tests as
  // destroyed. With `unloadAllLoadedObjects` false, objects made from it stay alive and its
  // templates stay usable; with true, the scene objects instantiated from its templates are
  // destroyed at once and its templates are unloaded too. A second call does nothing.
  void Unload(bool unloadAllLoadedObjects);
  bool loaded() const { return archive_ != nullptr && !destroyed(); }
  // Instances made from this bundle's templates that are still alive (0 after Unload).
  size_t liveInstances() const;

  ~AssetBundle() override;

 private:
  struct Asset {
    std::string name;
    AssetKind kind = AssetKind::Text;
    std::string entry;
    uint64_t index = 0;  // in the archive
    uint64_t size = 0;   // declared uncompressed size
  };

  AssetBundle();
  const Asset* Find(std::string_view name) const;
  // The asset of that name and kind, or nullptr (logged when the name has another kind).
  const Asset* FindKind(std::string_view name, AssetKind kind) const;
  std::optional<std::vector<uint8_t>> ReadEntry(const Asset& asset);
  std::string OpenIndex();
  void Close();

  std::vector<uint8_t> bytes_;
  zip* archive_ = nullptr;
  std::vector<Asset> assets_;
  std::map<std::string, std::shared_ptr<Template>, std::less<>> templates_;
  std::set<std::string, std::less<>> pictures_;  // texture assets handed out, each counted once
  int64_t picturePixels_ = 0;                      // their pixels, by their headers
  std::shared_ptr<InstanceTracker> tracker_;
};

}  // namespace Engine
