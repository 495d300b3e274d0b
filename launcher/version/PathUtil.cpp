#include "launcher/version/PathUtil.h"

#include <algorithm>
#include <cstdint>

#include "launcher/config/ConfigData.h"

#include "engine/data/ByteBlock.h"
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

const std::vector<std::string>& PathUtil::PlatformNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (RuntimePlatform platform : {RuntimePlatform::OSXPlayer, RuntimePlatform::WindowsPlayer, RuntimePlatform::LinuxPlayer,
                                     RuntimePlatform::IPhonePlayer, RuntimePlatform::Android, RuntimePlatform::WebGLPlayer})
      list.push_back(NamesOf(platform)->platformName);
    return list;
  }();
  return names;
}

std::string PathUtil::PlatformNameList() {
  std::string list;
  for (const std::string& name : PlatformNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::optional<RuntimePlatform> PathUtil::PlatformOfName(std::string_view name) {
  for (RuntimePlatform platform : {RuntimePlatform::OSXPlayer, RuntimePlatform::WindowsPlayer, RuntimePlatform::LinuxPlayer,
                                   RuntimePlatform::IPhonePlayer, RuntimePlatform::Android, RuntimePlatform::WebGLPlayer})
    if (name == NamesOf(platform)->platformName) return platform;
  return std::nullopt;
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
  // No backslash or NUL, and every part between slashes neither empty, "." nor "..". Manifests check
  // every row, so paths of 16 to 62 bytes are checked on masks of the whole path.
  const char* text = path.data();
  const size_t size = path.size();
#if ORVANE_BYTE_BLOCK
  if (size >= 16 && size <= 62) {
    uint64_t slashes = 0, dots = 0, bad = 0;
    for (size_t at = 0; at < size; at += Engine::ByteBlock::Size) {
      size_t from = std::min(at, size - Engine::ByteBlock::Size);  // the last block may overlap the one before
      const Engine::ByteBlock bytes = Engine::ByteBlock::Load(text + from);
      slashes |= uint64_t{bytes.Equal('/').Mask()} << from;
      dots |= uint64_t{bytes.Equal('.').Mask()} << from;
      bad |= uint64_t{(bytes.Equal('\\') | bytes.Equal('\0')).Mask()} << from;
    }
    if (bad) return false;
    // Bit i + 1 stands for byte i; bits 0 and size + 1 for the slashes a path implicitly begins
    // and ends with. A part is empty where two slashes touch, "." where slash, dot and slash
    // follow each other, ".." where slash, dot, dot and slash do.
    const uint64_t s = (slashes << 1) | 1 | (uint64_t{1} << (size + 1));
    const uint64_t d = dots << 1;
    return (s & (s >> 1)) == 0 && (s & (d >> 1) & (s >> 2)) == 0 && (s & (d >> 1) & (d >> 2) & (s >> 3)) == 0;
  }
#endif
  size_t part = 0;  // where the current part begins
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != '/') {
      if (text[i] == '\\' || text[i] == '\0') return false;
      continue;
    }
    size_t length = i - part;
    if (length == 0 || (length == 1 && text[part] == '.') ||
        (length == 2 && text[part] == '.' && text[part + 1] == '.'))
      return false;
    part = i + 1;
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
