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

namespace Orvane {

class PathUtil {
 public:
  // The running platform's folder under "/version/" on the update server; absent if unknown.
  static std::optional<std::string> GetPlatformName();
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
};

}  // namespace Orvane
