/*
 * Keeps the two data folders and the reported platform in one process-wide state, and translates
 * platform names both ways. The setters and getters share that state without a lock, so it should
 * be set before other threads read it. Parse builds on Name, so the full names are spelled in one
 * place.
 */
#include "engine/platform/Platform.h"

#include <array>
#include <cctype>
#include <utility>

namespace Engine {
namespace {

struct PlatformState {
  std::string packageDataPath;
  std::string persistentDataPath;
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
};

PlatformState& State() {
  static PlatformState state;
  return state;
}

// The lengths must match, so "OSX" is not taken for "OSXEditor". The casts matter because
// std::tolower is undefined for negative char values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Parse finds full names only through this list, so a new enum value needs an entry here as well
// as a case in Name.
constexpr std::array<RuntimePlatform, 9> AllPlatforms = {
    RuntimePlatform::OSXEditor,     RuntimePlatform::OSXPlayer,    RuntimePlatform::WindowsPlayer,
    RuntimePlatform::WindowsEditor, RuntimePlatform::IPhonePlayer, RuntimePlatform::Android,
    RuntimePlatform::WebGLPlayer,   RuntimePlatform::LinuxPlayer,  RuntimePlatform::LinuxEditor,
};

// The short forms name the player of each platform.
constexpr std::array<std::pair<std::string_view, RuntimePlatform>, 6> ShortForms = {{
    {"Android", RuntimePlatform::Android},
    {"iOS", RuntimePlatform::IPhonePlayer},
    {"OSX", RuntimePlatform::OSXPlayer},
    {"Windows", RuntimePlatform::WindowsPlayer},
    {"WebGL", RuntimePlatform::WebGLPlayer},
    {"Linux", RuntimePlatform::LinuxPlayer},
}};

}  // namespace

// The reference points into the shared state, so a later set changes what its holder sees. Unlike
// the persistent path, this one is stored exactly as given.
const std::string& Platform::packageDataPath() { return State().packageDataPath; }
void Platform::packageDataPath(std::string path) { State().packageDataPath = std::move(path); }

const std::string& Platform::persistentDataPath() { return State().persistentDataPath; }

void Platform::persistentDataPath(std::string path) {
  // Callers join names with "/", so a trailing one would double it. The root "/" stays as given.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/data/app//" is stored as "/data/app", "///" as "/", and an empty path stays empty.
  State().persistentDataPath = std::move(path);
}

RuntimePlatform Platform::platform() { return State().platform; }
void Platform::platform(RuntimePlatform value) { State().platform = value; }

// Full names are tried first, then short forms: "linuxeditor" gives LinuxEditor at once, while
// "ios" matches no full name and gives IPhonePlayer.
std::optional<RuntimePlatform> Platform::Parse(std::string_view name) {
  for (RuntimePlatform value : AllPlatforms)
    if (EqualsIgnoreCase(name, Name(value))) return value;
  for (const auto& [shortName, value] : ShortForms)
    if (EqualsIgnoreCase(name, shortName)) return value;
  return std::nullopt;
}

std::string_view Platform::Name(RuntimePlatform value) {
  switch (value) {
    case RuntimePlatform::OSXEditor: return "OSXEditor";
    case RuntimePlatform::OSXPlayer: return "OSXPlayer";
    case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
    case RuntimePlatform::WindowsEditor: return "WindowsEditor";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::WebGLPlayer: return "WebGLPlayer";
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    case RuntimePlatform::LinuxEditor: return "LinuxEditor";
  }
  // Reached only by a value outside the enum; Parse does not accept "Unknown" back.
  return "Unknown";
}

}  // namespace Engine
