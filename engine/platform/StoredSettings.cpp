#include "engine/platform/StoredSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>


#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"

namespace Engine {
namespace {

using Json = nlohmann::json;

struct SettingsState {
  bool loaded = false;
  std::string path;            // the file, fixed when it was read; "" keeps settings in memory
  Json values = Json::object();
  bool keepFileOnSave = false;  // the file on disk was corrupt and nothing has changed since
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

#if defined(__EMSCRIPTEN__)
// In the browser the settings live in the page's local storage, under the file's path as key:
// the page keeps it across loads, where the browser's in-memory file system does not.
// Reading gives a copy the caller frees, or null when the key is not stored; -1 marks a
// storage the page may not use (private modes, sandboxed frames).
// web/orvane-library.js.
extern "C" char* orvane_local_read(const char* key);
extern "C" int orvane_local_write(const char* key, const char* text);

bool ReadStored(const std::string& key, std::string& text) {
  char* stored = orvane_local_read(key.c_str());
  if (stored == reinterpret_cast<char*>(-1)) {
    Log::Warning("StoredSettings: cannot read " + key + ": the page's local storage is not available");
    return false;
  }
  if (!stored) return false;
  text = stored;
  std::free(stored);
  return true;
}

void WriteStored(const std::string& key, const std::string& text) {
  if (!orvane_local_write(key.c_str(), text.c_str()))
    throw std::runtime_error("the page's local storage refused " + key + " (full or not available)");
}
#else
// On the desktop the settings are a file, replaced atomically and flushed on every change.
bool ReadStored(const std::string& path, std::string& text) {
  if (std::optional<FileError> failed = ReadFileInto(path, text)) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) Log::Warning("StoredSettings: cannot read " + path + ": " + failed->reason());
    return false;
  }
  return true;
}

void WriteStored(const std::string& path, const std::string& text) {
  WriteFileAtomic(path, text, /*flush=*/true, OwnerOnlyFile);
}
#endif

std::string CurrentFilePath() {
  const std::string& folder = Platform::persistentDataPath();
  if (folder.empty()) return {};
  return folder + "/" + std::string(StoredSettings::FileName);
}

void Load(SettingsState& s) {
  s.loaded = true;
  s.path = CurrentFilePath();
  s.values = Json::object();
  s.keepFileOnSave = false;
  if (s.path.empty()) return;

  std::string text;
  if (!ReadStored(s.path, text)) return;  // nothing stored yet: no settings
  // The parser takes a NUL byte for the end of the text and would accept what follows it, so a
  // file holding one is corrupt. (The engine's JSON reader refuses it the same way; this folder
  // sits below it.)
  Json parsed = text.find('\0') != std::string::npos
                    ? Json(Json::value_t::discarded)
                    : Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    Log::Warning("StoredSettings: " + s.path + " is not a settings object; starting empty");
    s.keepFileOnSave = true;
    return;
  }
  s.values = std::move(parsed);
}

SettingsState& Loaded() {
  SettingsState& s = State();
  if (!s.loaded) Load(s);
  return s;
}

bool Write(SettingsState& s) {
  if (s.path.empty()) return true;
  // Keys and texts that are not valid UTF-8 are written with replacement characters rather
  // than failing the whole file.
  std::string text = s.values.dump(2, ' ', false, Json::error_handler_t::replace);
  try {
    WriteStored(s.path, text);
  } catch (const std::exception& e) {
    Log::Error(std::string("StoredSettings: cannot write settings: ") + e.what());
    return false;
  }
  return true;
}

void Changed(SettingsState& s) {
  s.keepFileOnSave = false;
  Write(s);
}

}  // namespace

int StoredSettings::GetInt(const std::string& key, int defaultValue) {
  const Json& values = Loaded().values;
  auto it = values.find(key);
  if (it == values.end()) return defaultValue;
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return defaultValue;
    return static_cast<int>(v);
  }
  if (!it->is_number_integer()) return defaultValue;
  int64_t v = it->get<int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return defaultValue;
  return static_cast<int>(v);
}

float StoredSettings::GetFloat(const std::string& key, float defaultValue) {
  const Json& values = Loaded().values;
  auto it = values.find(key);
  if (it == values.end() || !it->is_number_float()) return defaultValue;
  return static_cast<float>(it->get<double>());
}

std::string StoredSettings::GetString(const std::string& key, const std::string& defaultValue) {
  const Json& values = Loaded().values;
  auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return defaultValue;
  return it->get<std::string>();
}

void StoredSettings::SetInt(const std::string& key, int value) {
  SettingsState& s = Loaded();
  s.values[key] = value;
  Changed(s);
}

void StoredSettings::SetFloat(const std::string& key, float value) {
  SettingsState& s = Loaded();
  s.values[key] = static_cast<double>(value);
  Changed(s);
}

void StoredSettings::SetString(const std::string& key, const std::string& value) {
  SettingsState& s = Loaded();
  s.values[key] = value;
  Changed(s);
}

bool StoredSettings::HasKey(const std::string& key) { return Loaded().values.contains(key); }

void StoredSettings::DeleteKey(const std::string& key) {
  SettingsState& s = Loaded();
  s.values.erase(key);
  Changed(s);
}

void StoredSettings::DeleteAll() {
  SettingsState& s = Loaded();
  s.values = Json::object();
  Changed(s);
}

bool StoredSettings::Save() {
  SettingsState& s = Loaded();
  if (s.keepFileOnSave) return true;
  return Write(s);
}

void StoredSettings::Reload() { Load(State()); }

std::string StoredSettings::FilePath() { return Loaded().path; }

}  // namespace Engine
