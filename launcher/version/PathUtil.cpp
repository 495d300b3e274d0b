#include "launcher/version/PathUtil.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // No backslash or NUL, and every part between slashes neither empty nor "..". Manifests check
  // every row, so longer paths are looked at 16 bytes at a time.
  const char* text = path.data();
  const size_t size = path.size();
  size_t part = 0;  // where the current part begins
  auto partEndsAt = [&](size_t end) {
    size_t length = end - part;
    if (length == 0 || (length == 2 && text[part] == '.' && text[part + 1] == '.')) return false;
    part = end + 1;
    return true;
  };
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    for (size_t next = 0; next < size;) {
      size_t at = std::min(next, size - 16);  // the last block may overlap the one before
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      unsigned fresh = (0xFFFFu << (next - at)) & 0xFFFFu;  // bytes not looked at yet
      unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, zero))));
      if (bad & fresh) return false;
      for (unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash))) & fresh;
           slashes != 0; slashes &= slashes - 1)
        if (!partEndsAt(at + static_cast<size_t>(__builtin_ctz(slashes)))) return false;
      next = at + 16;
    }
    return partEndsAt(size);
  }
#endif
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\\' || text[i] == '\0') return false;
    if (text[i] == '/' && !partEndsAt(i)) return false;
  }
  return partEndsAt(size);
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
