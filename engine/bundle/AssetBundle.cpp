/*
 * Opens a zip archive held in memory, checks its JSON index in full, then hands out single entries
 * by asset name. LoadFromMemory builds the bundle and OpenIndex fills assets_; a load looks its
 * asset up there with FindKind and decompresses the entry through ReadEntry and ReadWhole. Parsed
 * templates are kept in templates_ and share tracker_, through which Unload can destroy their
 * instances. The archive reads straight from bytes_, so the bytes must stay in place until Close
 * has discarded it.
 */
#include "engine/bundle/AssetBundle.h"

#include <zip.h>

#include <nlohmann/json.hpp>
#include <set>

#include "engine/data/JsonRecord.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

using nlohmann::json;

// Reads one entry whole, at most `limit` bytes, reading on to the end so libzip checks the CRC.
Result<std::vector<uint8_t>> ReadWhole(zip* archive, uint64_t index, const std::string& entry, uint64_t limit) {
  using R = Result<std::vector<uint8_t>>;
  zip_stat_t st;
  zip_stat_init(&st);
  // A stat can succeed without knowing the size, so the valid flag is tested before st.size is
  // used.
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return R::Fail("Bundle: cannot read entry " + entry + " (" + zip_strerror(archive) + ")");
  // Tested before the buffer is allocated, so a huge declared size costs no memory. A size equal
  // to the limit passes.
  if (st.size > limit)
    return R::Fail("Bundle: entry " + entry + " too large (" + std::to_string(st.size) + " bytes)");
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return R::Fail("Bundle: cannot read entry " + entry + " (" + zip_strerror(archive) + ")");
  std::vector<uint8_t> out(static_cast<size_t>(st.size));
  size_t filled = 0;
  std::string error;
  while (error.empty()) {
    // One byte of room beyond the declared size shows an entry that holds more than it says.
    uint8_t spare = 0;
    // With a declared size of 10, reads fill out until filled is 10, then one more read aims at
    // spare: 0 bytes ends the loop, 1 byte is an error. An empty entry starts at that last read.
    bool atEnd = filled == out.size();
    void* into = atEnd ? static_cast<void*>(&spare) : static_cast<void*>(out.data() + filled);
    zip_int64_t n = zip_fread(file, into, atEnd ? 1 : out.size() - filled);
    // The text is copied into error here, because zip_fclose below frees the handle that owns it.
    if (n < 0) error = zip_file_strerror(file);
    else if (n == 0) break;
    else if (atEnd) error = "holds more than its declared size";
    else filled += static_cast<size_t>(n);
  }
  // An early end of data leaves the loop without an error, so a short entry shows only in this
  // count.
  if (error.empty() && filled != out.size()) error = "holds less than its declared size";
  // Closed on failure as well, or the handle would leak. The close code counts only when reading
  // found no fault, so the first cause is the one reported.
  int closed = zip_fclose(file);
  if (error.empty() && closed != 0) {
    zip_error_t why;
    zip_error_init_with_code(&why, closed);
    error = zip_error_strerror(&why);
    zip_error_fini(&why);
  }
  if (!error.empty()) return R::Fail("Bundle: entry " + entry + " is damaged (" + error + ")");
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

Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes) {
  using R = Result<std::shared_ptr<AssetBundle>>;
  // libzip reads no bytes as a new, empty archive.
  if (bytes.empty()) return R::Fail("Bundle: not a zip archive");
  // The constructor is private, so std::make_shared cannot reach it. The bytes move into the
  // bundle before the source is made, since the source keeps a pointer to them.
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  bundle->bytes_ = std::move(bytes);

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays owned by bytes_.
  zip_source_t* source = zip_source_buffer_create(bundle->bytes_.data(), bundle->bytes_.size(), 0, &error);
  if (!source) {
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return R::Fail("Bundle: cannot read the bytes (" + why + ")");
  }
  // On success the archive takes over the source; on failure it is still ours and must be freed.
  // ZIP_CHECKCONS adds stricter consistency checks and refuses an archive that fails them.
  bundle->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!bundle->archive_) {
    zip_source_free(source);
    // Code and text are both taken before zip_error_fini, which frees the message.
    int code = zip_error_code_zip(&error);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (code == ZIP_ER_NOZIP) return R::Fail("Bundle: not a zip archive");
    return R::Fail("Bundle: damaged archive (" + why + ")");
  }
  zip_error_fini(&error);

  // On a refusal the only reference to the bundle goes away here, and its destructor closes the
  // archive.
  std::string refused = bundle->OpenIndex();
  if (!refused.empty()) return R::Fail(std::move(refused));
  return R::Ok(std::move(bundle));
}

// Returns an empty string on success, otherwise the error text. Assets listed before a fault may
// already be in assets_, so a bundle that fails here must be dropped.
std::string AssetBundle::OpenIndex() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  // Covers entries that the index never mentions, too.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    if (!name) return "Bundle: damaged archive (" + std::string(zip_strerror(archive_)) + ")";
    if (!BundleFormat::IsSafeEntryName(name, true)) return "Bundle: bad entry name " + std::string(name);
  }

  zip_int64_t at = zip_name_locate(archive_, std::string(BundleFormat::IndexEntry).c_str(), 0);
  if (at < 0) return "Bundle: index entry missing";
  Result<std::vector<uint8_t>> text =
      ReadWhole(archive_, static_cast<uint64_t>(at), std::string(BundleFormat::IndexEntry), BundleFormat::MaxIndexBytes);
  if (!text) return text.error;
  std::string why;  // nesting deeper than MaxJsonDepth is refused before it is parsed
  json index = ParseJson(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), &why);
  if (index.is_discarded()) return "Bundle: index is not valid JSON (" + why + ")";
  if (!index.is_object()) return "Bundle: index is not a JSON object";
  auto format = index.find("format");
  // Only an integer counts: 1.0 parses as a floating-point number and is refused here.
  if (format == index.end() || !format->is_number_integer()) return "Bundle: index has no format number";
  if (format->get<int64_t>() != BundleFormat::Version)
    return "Bundle: unsupported format " + std::to_string(format->get<int64_t>());
  auto assets = index.find("assets");
  if (assets == index.end() || !assets->is_array()) return "Bundle: index has no asset list";

  // Only names must be unique; two assets may name the same entry.
  std::set<std::string, std::less<>> names;
  for (const json& a : *assets) {
    // end() stands for a missing key, and a value that is not an object gets it three times. The
    // test below checks is_object first and each iterator against end before reading through it.
    auto name = a.is_object() ? a.find("name") : a.end();
    auto kind = a.is_object() ? a.find("kind") : a.end();
    auto entry = a.is_object() ? a.find("entry") : a.end();
    if (!a.is_object() || name == a.end() || !name->is_string() || name->get<std::string>().empty() ||
        kind == a.end() || !kind->is_string() || entry == a.end() || !entry->is_string())
      return "Bundle: index asset " + a.dump() + " needs a name, a kind and an entry";
    Asset asset;
    asset.name = name->get<std::string>();
    asset.entry = entry->get<std::string>();
    std::optional<AssetKind> parsed = BundleFormat::ParseKind(kind->get<std::string>());
    if (!parsed) return "Bundle: asset " + asset.name + " has unknown kind " + kind->get<std::string>();
    asset.kind = *parsed;
    if (!names.insert(asset.name).second) return "Bundle: asset name " + asset.name + " appears twice";
    if (!BundleFormat::IsSafeEntryName(asset.entry)) return "Bundle: bad entry name " + asset.entry;
    zip_int64_t where = zip_name_locate(archive_, asset.entry.c_str(), 0);
    if (where < 0) return "Bundle: entry " + asset.entry + " of asset " + asset.name + " missing";
    // Loads use this position directly and need no second name lookup; it holds because the
    // archive is opened read-only.
    asset.index = static_cast<uint64_t>(where);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, asset.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return "Bundle: cannot read entry " + asset.entry;
    // Refuses an oversized asset at opening instead of at its first load. ReadWhole applies the
    // same limit again and compares the real length.
    if (st.size > BundleFormat::MaxEntryBytes)
      return "Bundle: entry " + asset.entry + " too large (" + std::to_string(st.size) + " bytes)";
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

// A name that is not in the bundle gives nullptr without a log line; only a wrong kind is logged.
const AssetBundle::Asset* AssetBundle::FindKind(std::string_view name, AssetKind kind) const {
  const Asset* asset = Find(name);
  if (!asset || asset->kind == kind) return asset;
  Log::Error("Bundle: asset " + asset->name + " is a " + std::string(BundleFormat::KindName(asset->kind)) +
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

// Uses archive_ without a check: callers pass an asset from FindKind, which gives none once the
// bundle is unloaded.
std::optional<std::vector<uint8_t>> AssetBundle::ReadEntry(const Asset& asset) {
  Result<std::vector<uint8_t>> read = ReadWhole(archive_, asset.index, asset.entry, BundleFormat::MaxEntryBytes);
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
  return ReadEntry(*asset);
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
  // Reached only after the kind check. A failed read or parse stores nothing, so the next call
  // tries, and logs, again.
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  std::optional<std::vector<uint8_t>> bytes = ReadEntry(*asset);
  if (!bytes) return nullptr;
  Result<std::shared_ptr<Template>> parsed = Template::Parse(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), asset->name);
  if (!parsed) {
    Log::Error("Bundle: asset " + asset->name + ": " + parsed.error);
    return nullptr;
  }
  std::shared_ptr<Template> made = std::move(*parsed);
  // Tracked before anyone else can see the template, so that its instances are known to tracker_
  // from the first one.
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

// The archive goes before the bytes it reads from. zip_discard closes without writing anything
// back. Swapping with an empty vector frees the memory, which clear() would keep as capacity.
void AssetBundle::Close() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  assets_.clear();
  std::vector<uint8_t>().swap(bytes_);
}

}  // namespace Engine
