#pragma once
// Platform names as the update server's folders spell them, and the storage paths that the
// launcher and the downloaded code build file names from. Static operations only; main thread.
//
//   platform        GetPlatformName()        GetAssetBundlesFolderName()
//   macOS           "OSX"                    "OSX"
//   Windows         "StandaloneWindows64"    "Windows"
//   Linux desktop   "StandaloneLinux64"      "Linux"
//   iOS             "iOS"                    "iOS"
//   Android         "Android"                "Android"
//   browser         "WebGL"                  "WebGL"
//
// Players and editors of a desktop platform share its row. Any other platform has no names:
// callers must not build paths then.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "engine/platform/Platform.h"

namespace Orvane {

class ORVANE_API PathUtil {
 public:
  // The running platform's folder under "/version/" on the update server; absent if unknown.
  static std::optional<std::string> GetPlatformName();
  // The platform names of the table above, in its order: the one set of names every tool takes
  // (orvane-player --platform, orvane-publish --platform), exactly as the server's folders spell them.
  static const std::vector<std::string>& PlatformNames();
  // "Android, iOS, ...": the names for a message.
  static std::string PlatformNameList();
  // The platform a name of PlatformNames() stands for (the player, for a desktop); absent for any
  // other text (names are matched exactly).
  static std::optional<Engine::RuntimePlatform> PlatformOfName(std::string_view name);
  // The running platform's asset-bundle folder name; absent if unknown.
  static std::optional<std::string> GetAssetBundlesFolderName();

  // The persistent data folder followed by "/".
  static std::string SavePath();
  // The same as SavePath().
  static std::string LoadPath();

  // The build-time update server address (ends in "/") + "/AssetBundles/" + the asset-bundle
  // folder name, so it holds two slashes in a row. Without a folder name the address ends in
  // "/AssetBundles/".
  static std::string UpdateRequestUrl();

  // True for a path that stays inside the folder it is taken relative to: not empty, not
  // absolute, no ".", ".." or empty part, no backslash and no NUL. Manifest rows and first-start list
  // entries from outside must pass this before anything is stored under them.
  static bool IsSafeRelativePath(std::string_view path);
  // The platform's path join: "/" between the parts unless the left one ends with it; an empty
  // part is skipped; a part that begins with "/" discards everything before it.
  static std::string Combine(std::string_view left, std::string_view right);
  static std::string Combine(std::string_view a, std::string_view b, std::string_view c) {
    return Combine(Combine(a, b), c);
  }
};

}  // namespace Orvane
