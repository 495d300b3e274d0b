#pragma once
// Where the app runs: its two data folders and the platform it reports. The player sets the
// folders and the platform at start; tests set them per case.

#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

enum class RuntimePlatform {
  OSXEditor,
  OSXPlayer,
  WindowsPlayer,
  WindowsEditor,
  IPhonePlayer,
  Android,
  WebGLPlayer,
  LinuxPlayer,  // the desktop this engine runs on natively
  LinuxEditor,
};

class ORVANE_API Platform {
 public:
  // Read-only files that come inside the app package. Default: empty (the player sets it).
  static const std::string& packageDataPath();
  static void packageDataPath(std::string path);
  // The app's writable storage. Default: empty (the player sets it). Never ends in "/".
  static const std::string& persistentDataPath();
  static void persistentDataPath(std::string path);

  // The running platform; LinuxPlayer unless the player was told to run as another one.
  static RuntimePlatform platform();
  static void platform(RuntimePlatform value);

  // Names accepted by the player's --platform: the enum names above plus the short forms
  // "Android", "iOS", "OSX", "Windows", "WebGL", "Linux" (case-insensitive). Absent if unknown.
  static std::optional<RuntimePlatform> Parse(std::string_view name);
  static std::string_view Name(RuntimePlatform value);
};

}  // namespace Engine
