#include "launcher/version/PathUtil.h"

#include "engine/platform/Platform.h"

namespace Orvane {
namespace {

using Engine::RuntimePlatform;

// The build-time update server address, a development host until the build configuration
// provides its own.
// TODO: take this from URLConfig::updateUrl once that class is in place.
constexpr const char* UpdateUrl = "http://127.0.0.1:8080/";

struct PlatformNames {
  const char* platformName;
  const char* bundlesFolderName;
};

std::optional<PlatformNames> NamesOf(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::OSXEditor:
    case RuntimePlatform::OSXPlayer: return PlatformNames{"OSX", "OSX"};
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::WindowsEditor: return PlatformNames{"StandaloneWindows64", "Windows"};
    case RuntimePlatform::LinuxPlayer:
    case RuntimePlatform::LinuxEditor: return PlatformNames{"StandaloneLinux64", "Linux"};
    case RuntimePlatform::IPhonePlayer: return PlatformNames{"iOS", "iOS"};
    case RuntimePlatform::Android: return PlatformNames{"Android", "Android"};
    case RuntimePlatform::WebGLPlayer: return PlatformNames{"WebGL", "WebGL"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PathUtil::GetPlatformName() {
  auto names = NamesOf(Engine::Platform::platform());
  if (!names) return std::nullopt;
  return names->platformName;
}

std::optional<std::string> PathUtil::GetAssetBundlesFolderName() {
  auto names = NamesOf(Engine::Platform::platform());
  if (!names) return std::nullopt;
  return names->bundlesFolderName;
}

std::string PathUtil::SavePath() { return Engine::Platform::persistentDataPath() + "/"; }

std::string PathUtil::LoadPath() { return SavePath(); }

std::string PathUtil::UpdateRequestUrl() {
  return std::string(UpdateUrl) + "/AssetBundles/" + GetAssetBundlesFolderName().value_or("");
}

}  // namespace Orvane
