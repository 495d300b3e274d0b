// The bundle opener on well-formed archives whose index and entries come from the input, so
// that the fuzzer works on the index and the entry names rather than on the zip structure.
//
// Input: pieces separated by "\n--\n". The first is the index ("bundle.json"); each further
// piece is an entry: its name up to the first "\n", its bytes after it. Entries alternate
// between deflated and stored. Every text asset the opened bundle loads must give exactly the
// bytes of its entry.

#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BundleLoadAll.h"
#include "FuzzSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFormat.h"

namespace {

// The archive's bytes, or empty when libzip refuses to write it.
std::vector<uint8_t> MakeZip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  std::vector<uint8_t> bytes;
  if (!buffer) return bytes;
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    zip_source_free(buffer);
    return bytes;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, content] = entries[i];
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source) continue;
    zip_int64_t at = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      if (zip_source_read(buffer, bytes.data(), bytes.size()) != size) bytes.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pieces = Fuzz::Split(Fuzz::Text(data, size), "\n--\n", 64);
  std::vector<std::pair<std::string, std::string_view>> entries;
  entries.emplace_back(std::string(Engine::BundleFormat::IndexEntry), pieces[0]);
  std::map<std::string, std::string_view> contents{entries[0]};  // the first entry of each name
  for (size_t i = 1; i < pieces.size(); ++i) {
    size_t eol = pieces[i].find('\n');
    if (eol == std::string_view::npos) continue;
    std::string name(pieces[i].substr(0, eol));
    std::string_view content = pieces[i].substr(eol + 1);
    if (name.find('\0') != std::string::npos) continue;
    entries.emplace_back(name, content);
    contents.emplace(name, content);
  }
  std::vector<uint8_t> zip = MakeZip(entries);
  if (zip.empty()) return 0;

  const size_t zipBytes = zip.size();
  auto opened = Engine::AssetBundle::LoadFromMemory(std::move(zip));
  if (!opened) {
    Fuzz::Check(opened.error.starts_with("Bundle: "), "a refused bundle names no reason");
    return 0;
  }
  Engine::AssetBundle& bundle = **opened;
  // The bundle opened, so its index is valid JSON of the documented shape.
  auto index = nlohmann::json::parse(pieces[0]);
  for (const auto& asset : index["assets"]) {
    if (asset["kind"] != "text") continue;
    auto content = contents.find(asset["entry"].get<std::string>());
    Fuzz::Check(content != contents.end(), "a bundle opened with an entry missing");
    auto text = bundle.LoadTextAsset(asset["name"].get<std::string>());
    Fuzz::Check(text && std::string_view(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size()) ==
                            content->second,
                "a text asset does not give its entry's bytes");
  }
  Fuzz::LoadAll(bundle, zipBytes);
  return 0;
}
