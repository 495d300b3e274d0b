#include "launcher/version/PathUtil.h"

#include "launcher/boot/ConfigData.h"

#include "engine/platform/Platform.h"

namespace Orvane {
namespace {

using Engine::RuntimePlatform;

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
  return std::string(URLConfig::updateUrl) + "/AssetBundles/" + GetAssetBundlesFolderName().value_or("");
}

bool PathUtil::IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string PathUtil::Combine(std::string_view left, std::string_view right) {
  if (right.empty()) return std::string(left);
  if (left.empty() || right.front() == '/') return std::string(right);
  std::string out(left);
  if (out.back() != '/') out += '/';
  out += right;
  return out;
}

}  // namespace Orvane
