/*
 * Collects assets in memory and packs them into a zip archive that starts with a JSON index. The
 * public add calls choose an extension and the bytes to store, then meet in Add, which refuses bad
 * names, picks a unique entry name and queues the item. Write builds the index from that queue,
 * has libzip produce the archive in a memory buffer and copies the result out. It changes no
 * member, so it can be called again, also after more assets were added.
 */
#include "engine/bundle/BundleWriter.h"

#include <zip.h>

#include <cctype>
#include <ctime>
#include <stdexcept>

#include "engine/bundle/Template.h"
#include "engine/bundle/TemplateWriter.h"
#include "engine/data/ImageHeader.h"
#include "engine/platform/AtomicFile.h"

namespace Engine {
namespace {

// 2000-01-01 12:00 in local time: zip time stamps are local times (libzip converts with
// localtime), so this time_t gives the same stored stamp in every time zone.
time_t EntryTime() {
  std::tm tm{};
  tm.tm_year = 100;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  // With -1, mktime works out for itself whether daylight saving applies, so the stamp stays at
  // 12:00 in every zone.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Replaces byte by byte, so a two-byte UTF-8 letter gives two underscores in the C locale. Slashes
// go too, which keeps each asset directly under "assets/".
std::string EntryStem(std::string_view name) {
  std::string stem;
  for (char c : name) {
    bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    stem.push_back(plain ? c : '_');
  }
  // A name of dots alone would pass through unchanged; ".." becomes "_..", so the entry name never
  // gets a ".." part.
  if (stem.find_first_not_of('.') == std::string::npos) stem.insert(stem.begin(), '_');
  return stem;
}

// Only `text` is lowered, so `suffix` must be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])));
    if (a != suffix[i]) return false;
  }
  return true;
}

// Goes by the image's leading bytes, not its name; a format other than these two gets no
// extension.
std::string ImageExtension(const std::vector<uint8_t>& bytes) {
  if (IsPng(bytes)) return ".png";
  if (IsJpeg(bytes)) return ".jpg";
  return "";
}

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

[[noreturn]] void Fail(const std::string& what, zip_t* archive) {
  std::string why = archive ? zip_strerror(archive) : "";
  throw std::runtime_error("BundleWriter: " + what + (why.empty() ? "" : " (" + why + ")"));
}

}  // namespace

// Both checks come before any change, so a refused asset leaves the writer as it was.
void BundleWriter::Add(std::string name, AssetKind kind, std::string extension, std::vector<uint8_t> bytes) {
  if (name.empty()) throw std::invalid_argument("BundleWriter: an asset needs a name");
  if (names_.count(name)) throw std::invalid_argument("BundleWriter: asset name " + name + " added twice");
  std::string stem = EntryStem(name);
  // "Logo.PNG" holding a PNG stays "Logo.PNG" instead of becoming "Logo.PNG.png".
  if (!extension.empty() && EndsWithNoCase(stem, extension)) extension.clear();
  std::string entry = "assets/" + stem + extension;
  // Different names can share a stem: templates "a/b" and "a b" both give "a_b", so the second is
  // stored as "assets/a_b~2.json". The index keeps the original names, so lookups are not
  // affected.
  for (int n = 2; entries_.count(entry); ++n) entry = "assets/" + stem + "~" + std::to_string(n) + extension;
  // Both sets take copies here, because the next step moves the strings away.
  names_.insert(name);
  entries_.insert(entry);
  items_.push_back({std::move(name), kind, std::move(entry), std::move(bytes)});
}

void BundleWriter::AddText(std::string name, std::vector<uint8_t> bytes) {
  Add(std::move(name), AssetKind::Text, "", std::move(bytes));
}

void BundleWriter::AddText(std::string name, std::string_view bytes) { AddText(std::move(name), Bytes(bytes)); }

void BundleWriter::AddTemplate(std::string name, const nlohmann::json& tree) {
  Result<std::shared_ptr<Template>> checked = Template::FromJson(tree, name);
  if (!checked) throw std::invalid_argument("BundleWriter: " + checked.error);
  // Stores the checked template's own JSON rather than the caller's tree, so what goes into the
  // bundle is the form the reader understood.
  Add(std::move(name), AssetKind::Template, ".json", Bytes((*checked)->ToJson().dump(1)));
}

void BundleWriter::AddTemplate(std::string name, const GameObject& root) {
  Result<nlohmann::json> tree = TemplateWriter::Write(root);
  if (!tree) throw std::invalid_argument("BundleWriter: " + tree.error);
  AddTemplate(std::move(name), *tree);
}

void BundleWriter::AddTexture(std::string name, std::vector<uint8_t> bytes) {
  std::string extension = ImageExtension(bytes);
  Add(std::move(name), AssetKind::Texture, std::move(extension), std::move(bytes));
}

void BundleWriter::AddFont(std::string name, std::vector<uint8_t> bytes) {
  Add(std::move(name), AssetKind::Font, "", std::move(bytes));
}

void BundleWriter::AddSkeleton(std::string name, std::vector<uint8_t> bytes) {
  // Binary glTF starts with the bytes "glTF". The size test must come first, as shorter input has
  // no four bytes to compare.
  const bool binary = bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "glTF");
  Add(std::move(name), AssetKind::Skeleton, binary ? ".glb" : ".gltf", std::move(bytes));
}

std::vector<uint8_t> BundleWriter::Write() const {
  // The ordered JSON type keeps keys in the order written here; the plain one would sort them.
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (const Item& item : items_)
    assets.push_back({{"name", item.name}, {"kind", BundleFormat::KindName(item.kind)}, {"entry", item.entry}});
  nlohmann::ordered_json index = {{"format", BundleFormat::Version}, {"assets", std::move(assets)}};
  std::vector<uint8_t> indexBytes = Bytes(index.dump(1));

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!target) Fail("cannot make a buffer", nullptr);
  // The archive takes over one reference to the buffer and drops it when closed. This extra one
  // keeps the buffer alive so that the finished bytes can be read from it.
  zip_source_keep(target);
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(target);
    Fail("cannot start an archive", nullptr);
  }

  time_t stamp = EntryTime();
  auto add = [&](const std::string& entry, const std::vector<uint8_t>& bytes, bool compress) {
    // The last argument 0 means libzip neither copies nor frees the bytes. It reads them in
    // zip_close, so indexBytes and items_ must stay untouched until then.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!data) return false;
    zip_int64_t at = zip_file_add(archive, entry.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      // The archive owns the source only after a successful add; until then it has to be freed
      // here.
      zip_source_free(data);
      return false;
    }
    auto index = static_cast<zip_uint64_t>(at);
    // The permission value is a Unix mode, regular file with rw-r--r--, which zip keeps in the
    // upper 16 bits of the external attributes.
    return zip_set_file_compression(archive, index, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) == 0 &&
           zip_file_set_mtime(archive, index, stamp, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, 0100644u << 16) == 0;
  };
  bool ok = add(std::string(BundleFormat::IndexEntry), indexBytes, deflate);
  for (const Item& item : items_) {
    if (!ok) break;
    // PNG and JPEG data is already compressed, so deflating it again would gain next to nothing.
    ok = add(item.entry, item.bytes, deflate && item.kind != AssetKind::Texture);
  }
  if (!ok) {
    // The text belongs to the archive, so it is copied before zip_discard frees it.
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(target);
    throw std::runtime_error("BundleWriter: cannot add an entry (" + why + ")");
  }
  // Compression and writing happen here. On failure the archive stays open, which is why it still
  // has to be discarded.
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(target);
    throw std::runtime_error("BundleWriter: cannot finish the archive (" + why + ")");
  }

  std::vector<uint8_t> out;
  // Stays false unless every step below succeeds and the whole size is read, so a short read is
  // reported as an error.
  bool read = false;
  if (zip_source_open(target) == 0) {
    if (zip_source_seek(target, 0, SEEK_END) == 0) {
      zip_int64_t size = zip_source_tell(target);
      if (size >= 0 && zip_source_seek(target, 0, SEEK_SET) == 0) {
        out.resize(static_cast<size_t>(size));
        read = zip_source_read(target, out.data(), out.size()) == size;
      }
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  if (!read) throw std::runtime_error("BundleWriter: cannot read the finished archive");
  return out;
}

void BundleWriter::WriteFile(const std::string& path) const {
  // The archive is complete in memory before the path is touched, so a libzip failure leaves an
  // existing file alone.
  std::vector<uint8_t> bytes = Write();
  WriteFileAtomic(path, std::span<const uint8_t>(bytes));
}

}  // namespace Engine
