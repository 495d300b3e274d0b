#include "engine/bundle/AssetBundle.h"

#include <zip.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/data/ImageHeader.h"
#include "engine/data/JsonRecord.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

using nlohmann::json;

// "Bundle" or "Bundle hero": the owner that error texts name.
std::string Owner(const std::string& name) { return name.empty() ? "Bundle" : "Bundle " + name; }

// Reads one entry whole, reading on to the end so libzip checks the CRC. The entry may state at
// most `limit` bytes, and no more than it states is taken while it inflates: the stated size can
// lie, so one byte of room past it shows an entry that holds more. `owner` names the bundle.
Result<std::vector<uint8_t>> ReadWhole(zip* archive, uint64_t index, const std::string& entry, uint64_t limit,
                                       const std::string& owner) {
  using R = Result<std::vector<uint8_t>>;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return R::Fail(owner + ": cannot read entry " + entry + " (" + zip_strerror(archive) + ")");
  if (st.size > limit)
    return R::Fail(owner + ": entry " + entry + " too large (" + std::to_string(st.size) + " bytes)");
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return R::Fail(owner + ": cannot read entry " + entry + " (" + zip_strerror(archive) + ")");
  std::vector<uint8_t> out(static_cast<size_t>(st.size));
  size_t filled = 0;
  std::string error;
  while (error.empty()) {
    uint8_t spare = 0;
    bool atEnd = filled == out.size();
    void* into = atEnd ? static_cast<void*>(&spare) : static_cast<void*>(out.data() + filled);
    zip_int64_t n = zip_fread(file, into, atEnd ? 1 : out.size() - filled);
    if (n < 0) error = zip_file_strerror(file);
    else if (n == 0) break;
    else if (atEnd) error = "holds more than its declared size";
    else filled += static_cast<size_t>(n);
  }
  if (error.empty() && filled != out.size()) error = "holds less than its declared size";
  int closed = zip_fclose(file);
  if (error.empty() && closed != 0) {
    zip_error_t why;
    zip_error_init_with_code(&why, closed);
    error = zip_error_strerror(&why);
    zip_error_fini(&why);
  }
  if (!error.empty()) return R::Fail(owner + ": entry " + entry + " is damaged (" + error + ")");
  return R::Ok(std::move(out));
}

}  // namespace

AssetBundle::AssetBundle() : tracker_(std::make_shared<InstanceTracker>()) {}

// Also runs after Unload; Close then finds archive_ null and skips the discard. Instances still
// alive are not destroyed here.
AssetBundle::~AssetBundle() {
  tracker_->Release();
  Close();
}

Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, std::string name) {
  using R = Result<std::shared_ptr<AssetBundle>>;
  const std::string owner = Owner(name);
  // libzip reads no bytes as a new, empty archive.
  if (bytes.empty()) return R::Fail(owner + ": not a zip archive");
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  bundle->name(std::move(name));
  bundle->bytes_ = std::move(bytes);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bundle->bytes_.data(), bundle->bytes_.size(), 0, &error);
  if (!source) {
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return R::Fail(owner + ": cannot read the bytes (" + why + ")");
  }
  bundle->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!bundle->archive_) {
    zip_source_free(source);
    int code = zip_error_code_zip(&error);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (code == ZIP_ER_NOZIP) return R::Fail(owner + ": not a zip archive");
    return R::Fail(owner + ": damaged archive (" + why + ")");
  }
  zip_error_fini(&error);

  std::string refused = bundle->OpenIndex();
  if (!refused.empty()) return R::Fail(std::move(refused));
  return R::Ok(std::move(bundle));
}

std::string AssetBundle::OpenIndex() {
  const std::string owner = Owner(name());
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    if (!name) return owner + ": damaged archive (" + std::string(zip_strerror(archive_)) + ")";
    if (!BundleFormat::IsSafeEntryName(name, true)) return owner + ": bad entry name " + std::string(name);
  }

  // What the index and its entries may inflate to together, by the sizes they state; reading
  // takes no more than each states.
  const uint64_t allowance = BundleFormat::InflationAllowance(bytes_.size());
  zip_int64_t at = zip_name_locate(archive_, std::string(BundleFormat::IndexEntry).c_str(), 0);
  if (at < 0) return owner + ": index entry missing";
  Result<std::vector<uint8_t>> text = ReadWhole(archive_, static_cast<uint64_t>(at), std::string(BundleFormat::IndexEntry),
                                                std::min(BundleFormat::MaxIndexBytes, allowance), owner);
  if (!text) return text.error;
  uint64_t inflated = text->size();
  std::string why;  // nesting deeper than MaxJsonDepth is refused before it is parsed
  json index = ParseJson(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), &why);
  if (index.is_discarded()) return owner + ": index is not valid JSON (" + why + ")";
  if (!index.is_object()) return owner + ": index is not a JSON object";
  auto format = index.find("format");
  if (format == index.end() || !format->is_number_integer()) return owner + ": index has no format number";
  if (format->get<int64_t>() != BundleFormat::Version)
    return owner + ": unsupported format " + std::to_string(format->get<int64_t>());
  auto assets = index.find("assets");
  if (assets == index.end() || !assets->is_array()) return owner + ": index has no asset list";

  std::set<std::string, std::less<>> names;
  std::set<uint64_t> counted;  // entries already in `inflated` (two assets may share one)
  for (const json& a : *assets) {
    auto name = a.is_object() ? a.find("name") : a.end();
    auto kind = a.is_object() ? a.find("kind") : a.end();
    auto entry = a.is_object() ? a.find("entry") : a.end();
    if (!a.is_object() || name == a.end() || !name->is_string() || name->get<std::string>().empty() ||
        kind == a.end() || !kind->is_string() || entry == a.end() || !entry->is_string())
      return owner + ": index asset " + a.dump() + " needs a name, a kind and an entry";
    Asset asset;
    asset.name = name->get<std::string>();
    asset.entry = entry->get<std::string>();
    std::optional<AssetKind> parsed = BundleFormat::ParseKind(kind->get<std::string>());
    if (!parsed) return owner + ": asset " + asset.name + " has unknown kind " + kind->get<std::string>();
    asset.kind = *parsed;
    if (!names.insert(asset.name).second) return owner + ": asset name " + asset.name + " appears twice";
    if (!BundleFormat::IsSafeEntryName(asset.entry)) return owner + ": bad entry name " + asset.entry;
    zip_int64_t where = zip_name_locate(archive_, asset.entry.c_str(), 0);
    if (where < 0) return owner + ": entry " + asset.entry + " of asset " + asset.name + " missing";
    asset.index = static_cast<uint64_t>(where);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, asset.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return owner + ": cannot read entry " + asset.entry;
    const std::string size = std::to_string(st.size);
    if (st.size > BundleFormat::MaxEntryBytes) return owner + ": entry " + asset.entry + " too large (" + size + " bytes)";
    if (asset.kind == AssetKind::Template && st.size > BundleFormat::MaxTemplateBytes)
      return owner + ": template entry " + asset.entry + " too large (" + size + " bytes; a template may have " +
             std::to_string(BundleFormat::MaxTemplateBytes) + ")";
    if (counted.insert(asset.index).second && (inflated += st.size) > allowance)
      return owner + ": entry " + asset.entry + " too large for the bundle (its entries would hold " +
             std::to_string(inflated) + " bytes; a bundle of " + std::to_string(bytes_.size()) + " bytes may hold " +
             std::to_string(allowance) + ")";
    asset.size = st.size;
    assets_.push_back(std::move(asset));
  }
  return {};
}

// The pointer leads into assets_, which is filled only while opening, so it holds until Close
// clears the list.
const AssetBundle::Asset* AssetBundle::Find(std::string_view name) const {
  if (!loaded()) return nullptr;
  for (const Asset& a : assets_)
    if (a.name == name) return &a;
  return nullptr;
}

const AssetBundle::Asset* AssetBundle::FindKind(std::string_view name, AssetKind kind) const {
  const Asset* asset = Find(name);
  if (!asset || asset->kind == kind) return asset;
  Log::Error(Owner(this->name()) + ": asset " + asset->name + " is a " + std::string(BundleFormat::KindName(asset->kind)) +
             ", not a " + std::string(BundleFormat::KindName(kind)));
  return nullptr;
}

bool AssetBundle::Contains(std::string_view name) const { return Find(name) != nullptr; }

std::vector<std::string> AssetBundle::AllAssetNames() const {
  std::vector<std::string> out;
  if (!loaded()) return out;
  for (const Asset& a : assets_) out.push_back(a.name);
  return out;
}

std::optional<AssetKind> AssetBundle::KindOf(std::string_view name) const {
  const Asset* asset = Find(name);
  if (!asset) return std::nullopt;
  return asset->kind;
}

std::optional<std::vector<uint8_t>> AssetBundle::ReadEntry(const Asset& asset) {
  // No more than the size it stated when the bundle opened, which was checked then.
  Result<std::vector<uint8_t>> read = ReadWhole(archive_, asset.index, asset.entry, asset.size, Owner(name()));
  if (!read) {
    Log::Error(read.error);
    return std::nullopt;
  }
  return std::move(*read);
}

std::optional<TextAsset> AssetBundle::LoadTextAsset(std::string_view name) {
  const Asset* asset = FindKind(name, AssetKind::Text);
  if (!asset) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = ReadEntry(*asset);
  if (!bytes) return std::nullopt;
  return TextAsset{asset->name, std::move(*bytes)};
}

std::optional<std::vector<uint8_t>> AssetBundle::LoadTextureBytes(std::string_view name) {
  const Asset* asset = FindKind(name, AssetKind::Texture);
  if (!asset) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = ReadEntry(*asset);
  if (!bytes || pictures_.contains(asset->name)) return bytes;
  // Counted by the size the header states, which is the size the image codec decodes to; bytes
  // with no such header decode to nothing.
  std::optional<ImageHeader> header = ReadImageHeader(*bytes);
  constexpr int64_t Budget = BundleFormat::MaxPicturePixels;
  const bool past = header && (header->width > Budget || header->height > Budget ||
                               header->width * header->height > Budget - picturePixels_);
  if (past) {
    Log::Error(Owner(this->name()) + ": picture " + asset->name + " (entry " + asset->entry + ", " +
               std::to_string(header->width) + " x " + std::to_string(header->height) +
               ") would take the bundle's pictures past " + std::to_string(Budget) +
               " pixels (" + std::to_string(picturePixels_) + " taken)");
    return std::nullopt;
  }
  if (header) picturePixels_ += header->width * header->height;
  pictures_.insert(asset->name);
  return bytes;
}

std::optional<std::vector<uint8_t>> AssetBundle::LoadFontBytes(std::string_view name) {
  const Asset* asset = FindKind(name, AssetKind::Font);
  if (!asset) return std::nullopt;
  return ReadEntry(*asset);
}

std::optional<std::vector<uint8_t>> AssetBundle::LoadSkeletonBytes(std::string_view name) {
  const Asset* asset = FindKind(name, AssetKind::Skeleton);
  if (!asset) return std::nullopt;
  return ReadEntry(*asset);
}

std::shared_ptr<Template> AssetBundle::LoadTemplate(std::string_view name) {
  const Asset* asset = FindKind(name, AssetKind::Template);
  if (!asset) return nullptr;
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  std::optional<std::vector<uint8_t>> bytes = ReadEntry(*asset);
  if (!bytes) return nullptr;
  Result<std::shared_ptr<Template>> parsed = Template::Parse(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), asset->name);
  if (!parsed) {
    Log::Error(Owner(this->name()) + ": asset " + asset->name + ": " + parsed.error);
    return nullptr;
  }
  std::shared_ptr<Template> made = std::move(*parsed);
  made->Track(tracker_);
  templates_.emplace(asset->name, made);
  return made;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!loaded()) return;
  if (unloadAllLoadedObjects) {
    // Must precede Release, after which the tracker counts no instances. Retire likewise precedes
    // clear, which drops only the bundle's own references while callers may still hold a template.
    tracker_->DestroyAll();
    for (auto& [name, made] : templates_) made->Retire();
  }
  tracker_->Release();
  templates_.clear();
  Close();
  MarkDestroyed();
}

size_t AssetBundle::liveInstances() const { return tracker_->alive(); }

void AssetBundle::Close() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  assets_.clear();
  pictures_.clear();
  std::vector<uint8_t>().swap(bytes_);
}

}  // namespace Engine
