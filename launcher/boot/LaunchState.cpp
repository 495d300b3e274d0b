/*
 * Remembers between starts which module is on trial, which one is good, which were set aside,
 * which release was taken and what happened lately, all in one JSON file. A caller loads a state,
 * changes it and saves it whole; two loaded copies do not see each other's changes, so a copy
 * should not be held for long. DropIfPackageNewer has to run before the persistent files are used,
 * as it may delete them. The install id lives in a file of its own and so survives a reset of the
 * record.
 */
#include "launcher/boot/detail/LaunchState.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/data/JsonRecord.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/Printable.h"

namespace Orvane {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;
using Engine::Log;
using Json = nlohmann::json;

namespace {

std::string InData(std::string_view name) { return Engine::Platform::persistentDataPath() + "/" + std::string(name); }

// Both md5 and an unsigned size are required, and a negative size gives no module. The version is
// optional and stays "" when absent or not a string.
std::optional<LaunchState::Module> ModuleFrom(const Json& value) {
  if (!value.is_object() || !value.contains("md5") || !value["md5"].is_string() || !value.contains("size") ||
      !value["size"].is_number_unsigned())
    return std::nullopt;
  LaunchState::Module module{value["md5"].get<std::string>(), value["size"].get<uint64_t>(), ""};
  if (value.contains("version") && value["version"].is_string()) module.version = value["version"].get<std::string>();
  return module;
}

Json ModuleJson(const LaunchState::Module& module) {
  Json json{{"md5", module.md5}, {"size", module.size}};
  if (!module.version.empty()) json["version"] = module.version;
  return json;
}

// The version of the persistent config.bytes; "" when it cannot be read.
std::string StoredConfigVersion() {
  std::string text;
  if (Engine::ReadFileInto(InData(Format::ConfigFile), text, Format::MaxConfigBytes, Engine::FollowLinks::No)) return "";
  auto config = Engine::FromJson<AppConfig>(text);
  return config ? config->version : "";
}

}  // namespace

// Each field is taken only when its type fits, so one damaged field costs that field and not the
// whole record.
LaunchState LaunchState::Load() {
  LaunchState state;
  std::string text;
  if (std::optional<Engine::FileError> failed =
          Engine::ReadFileInto(InData(FileName), text, MaxFileBytes, Engine::FollowLinks::No)) {
    if (failed->error != ENOENT) Log::Error(std::string(FileName) + " unreadable (" + failed->reason() + "); starting afresh");
    return state;
  }
  // A NUL byte rejects the text before parsing, and parsing runs without exceptions, so both kinds
  // of bad text arrive at the test below as a discarded value.
  Json json = text.find('\0') == std::string::npos ? Json::parse(text, nullptr, false) : Json(Json::value_t::discarded);
  if (!json.is_object()) {
    Log::Error(std::string(FileName) + " is not a state object; starting afresh");
    return state;
  }
  if (json.contains("packageVersion") && json["packageVersion"].is_string())
    state.packageVersion = json["packageVersion"].get<std::string>();
  if (json.contains("trial")) state.trial = ModuleFrom(json["trial"]);
  // The count and the ready flag belong to the trial and are read only with one. A negative count
  // becomes 0.
  if (state.trial && json["trial"].contains("starts") && json["trial"]["starts"].is_number_integer())
    state.trialStarts = std::max(0, json["trial"]["starts"].get<int32_t>());
  if (state.trial && json["trial"].contains("ready") && json["trial"]["ready"].is_boolean())
    state.trialReady = json["trial"]["ready"].get<bool>();
  if (json.contains("good")) state.good = ModuleFrom(json["good"]);
  if (json.contains("setAside") && json["setAside"].is_array())
    for (const Json& md5 : json["setAside"])
      if (md5.is_string()) state.setAside.push_back(md5.get<std::string>());
  if (json.contains("release") && json["release"].is_string()) state.release = json["release"].get<std::string>();
  if (json.contains("events") && json["events"].is_array()) {
    for (const Json& item : json["events"]) {
      LaunchEvent event;
      if (item.is_object() && Engine::FromJsonValue(item, event)) state.events.push_back(std::move(event));
    }
    // Events are stored oldest first, so the surplus is cut from the front: two over the limit
    // removes the first two.
    if (state.events.size() > MaxEvents)
      state.events.erase(state.events.begin(), state.events.end() - static_cast<std::ptrdiff_t>(MaxEvents));
  }
  return state;
}

void LaunchState::Save() const {
  Json json = Json::object();
  json["packageVersion"] = packageVersion;
  if (trial) {
    json["trial"] = ModuleJson(*trial);
    json["trial"]["starts"] = trialStarts;
    json["trial"]["ready"] = trialReady;
  }
  if (good) json["good"] = ModuleJson(*good);
  json["setAside"] = setAside;
  json["release"] = release;
  json["events"] = Json::array();
  for (const LaunchEvent& event : events) json["events"].push_back(Engine::ToJsonValue(event));
  // Causes can carry exception texts that are not valid UTF-8. The replace handler writes a
  // substitute character where the dump would otherwise throw and lose the whole record.
  Engine::WriteFileAtomic(InData(FileName), json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                          /*flush=*/true, Engine::OwnerOnlyFile);
}

void LaunchState::SaveOrLog() const {
  try {
    Save();
  } catch (const std::exception& e) {
    Log::Error(std::string(FileName) + " could not be stored: " + e.what());
  }
}

bool LaunchState::IsSetAside(std::string_view md5) const {
  return std::find(setAside.begin(), setAside.end(), md5) != setAside.end();
}

// Setting the same module aside twice adds no second entry and no second event, but the trial and
// good slots are cleared either way. Only this copy changes; the caller has to save it.
void LaunchState::SetAside(const std::string& md5, const std::string& version, const std::string& cause) {
  if (!IsSetAside(md5)) {
    setAside.push_back(md5);
    Record(LaunchEvent{0, "set aside", version, md5, cause});
  }
  if (trial && trial->md5 == md5) {
    trial.reset();
    trialStarts = 0;
    trialReady = false;
  }
  if (good && good->md5 == md5) good.reset();
}

// ReadFileInto returns an error or nothing, so the negated test means the file was read. The id
// must be 32 lowercase hex digits after trailing line ends are cut; a missing file leads to a new
// id without an error line.
std::string LaunchState::InstallId() {
  const std::string path = InData(InstallIdFile);
  std::string text;
  if (!Engine::ReadFileInto(path, text, 64, Engine::FollowLinks::No)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos) return text;
    Log::Error(std::string(InstallIdFile) + " is not an install id; a new one is drawn");
  }
  std::random_device random;
  static constexpr char Hex[] = "0123456789abcdef";
  std::string id;
  // The low four bits of each draw pick one of 16 digits, which makes 128 bits over 32 digits.
  for (int i = 0; i < 32; ++i) id.push_back(Hex[random() & 15]);
  try {
    Engine::WriteFileAtomic(path, id + "\n", /*flush=*/true, Engine::OwnerOnlyFile);
  } catch (const std::exception& e) {
    Log::Error(std::string(InstallIdFile) + " could not be stored (" + e.what() + "): this start's rollouts place it by a passing id");
  }
  return id;
}

void LaunchState::Record(LaunchEvent event) {
  using namespace std::chrono;
  if (event.time == 0) event.time = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  events.push_back(std::move(event));
  // One event is added per call and Load trims longer lists, so dropping a single one keeps the
  // limit.
  if (events.size() > MaxEvents) events.erase(events.begin());
}

// Returns true when stored files were dropped. With package 1.2.0, a record saying 1.1.0 and a
// stored manifest, the files go; without a stored configuration or manifest nothing is dropped,
// whatever the versions are.
bool LaunchState::DropIfPackageNewer(const std::string& packageVersion) {
  LaunchState state = Load();
  std::error_code ec;
  const bool anyStored = fs::exists(InData(Format::ConfigFile), ec) || fs::exists(InData(Format::ManifestFile), ec);
  // Persistent files from before the record was kept carry their version in config.bytes.
  const std::string stored = !state.packageVersion.empty() ? state.packageVersion
                             : anyStored                   ? StoredConfigVersion()
                                                           : packageVersion;
  // An unreadable stored version is "", which compares like zeros, so package 1.0 counts as newer
  // and the files are dropped.
  const bool newer = anyStored && CompareVersions(packageVersion, stored) > 0;
  if (newer) {
    std::vector<std::string> dropped;
    auto drop = [&](const std::string& name) {
      std::error_code removeError;
      if (fs::remove(InData(name), removeError)) dropped.push_back(name);
    };
    drop(Format::ConfigFile);
    drop(Format::ManifestFile);
    drop(Format::ModuleBundle);
    drop(std::string(Format::ModuleBundle) + GoodCopySuffix);
    for (const Format::MetadataImage& entry : Format::MetadataImages) drop(entry.bundle);
    // The names of part files vary in the middle, so the folder is searched by prefix and ending.
    const std::string partPrefix = std::string(Format::ModuleBundle) + ".";
    for (const auto& entry : fs::directory_iterator(Engine::Platform::persistentDataPath(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(partPrefix) && name.ends_with(".part")) drop(name);
    }
    std::string list;
    for (const std::string& name : dropped) list += (list.empty() ? "" : ", ") + name;
    Log::Warning("package " + Printable(packageVersion) + " is newer than " + Printable(stored.empty() ? "?" : stored) +
                 ", which stored the persistent files: dropped " + (list.empty() ? "nothing" : list) +
                 "; the first-start copy runs again");
    // The trial, good and set-aside entries described the modules of the older package, so they go
    // with the files.
    state = LaunchState{};
  }
  // After a drop the package's version is recorded, an empty record takes the version found above,
  // and otherwise the recorded one stays. The file is written only when something changed.
  const std::string record = newer || state.packageVersion.empty() ? (newer ? packageVersion : stored)
                                                                    : state.packageVersion;
  if (record != state.packageVersion || newer) {
    state.packageVersion = record;
    state.SaveOrLog();
  }
  return newer;
}

// Compares part by part, as numbers where both parts are numbers and as text otherwise. A missing
// part counts as 0, so 1.2 equals 1.2.0, and 1.10 is above 1.9. For 1.0-beta against 1.0, "0-beta"
// is compared with "0" as text and comes out higher.
int LaunchState::CompareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& text) {
    const size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    return part;
  };
  auto number = [](std::string_view part, uint64_t& value) {
    if (part.empty()) {
      value = 0;
      return true;
    }
    // The number has to use up the whole part, so "12a" is text, and so is a number too large for
    // 64 bits.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return error == std::errc() && end == part.data() + part.size();
  };
  while (!a.empty() || !b.empty()) {
    const std::string_view pa = next(a), pb = next(b);
    uint64_t na = 0, nb = 0;
    if (number(pa, na) && number(pb, nb)) {
      if (na != nb) return na < nb ? -1 : 1;
      continue;
    }
    if (int c = pa.compare(pb); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace Orvane
