/*
 * Checks the platform names, folder paths and update address that PathUtil builds, and its test
 * for relative paths. The first group sets the process-wide Platform values and reads back what
 * PathUtil derives from them. The path check is compared with a table of cases and then with
 * PlainlySafe, a simple second version of the rule, on generated paths.
 */
#include "launcher/version/PathUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Platform.h"

namespace Orvane {
namespace {

using Engine::Platform;
using Engine::RuntimePlatform;

class PathUtilTest : public ::testing::Test {
 protected:
  // The platform and data path are static and outlive a test, so they are put back here for the
  // next one.
  void TearDown() override {
    Platform::platform(RuntimePlatform::LinuxPlayer);
    Platform::persistentDataPath("");
  }
};

TEST_F(PathUtilTest, NamesEveryPlatformAsTheServerFoldersDo) {
  // There are two names per platform because they can differ: Windows is StandaloneWindows64 in
  // one and Windows in the other, while Android is the same in both.
  struct Case {
    RuntimePlatform platform;
    const char* platformName;
    const char* bundlesFolder;
  };
  const Case cases[] = {
      {RuntimePlatform::OSXPlayer, "OSX", "OSX"},
      {RuntimePlatform::OSXEditor, "OSX", "OSX"},
      {RuntimePlatform::WindowsPlayer, "StandaloneWindows64", "Windows"},
      {RuntimePlatform::WindowsEditor, "StandaloneWindows64", "Windows"},
      {RuntimePlatform::LinuxPlayer, "StandaloneLinux64", "Linux"},
      {RuntimePlatform::LinuxEditor, "StandaloneLinux64", "Linux"},
      {RuntimePlatform::IPhonePlayer, "iOS", "iOS"},
      {RuntimePlatform::Android, "Android", "Android"},
      {RuntimePlatform::WebGLPlayer, "WebGL", "WebGL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Platform::Name(c.platform)));
    Platform::platform(c.platform);
    EXPECT_EQ(PathUtil::GetPlatformName(), c.platformName);
    EXPECT_EQ(PathUtil::GetAssetBundlesFolderName(), c.bundlesFolder);
  }
}

TEST_F(PathUtilTest, PlatformOutsideTheTableHasNoNames) {
  Platform::platform(static_cast<RuntimePlatform>(99));
  // An unknown platform gives nullopt rather than an empty string, so callers can tell it from a
  // name.
  EXPECT_EQ(PathUtil::GetPlatformName(), std::nullopt);
  EXPECT_EQ(PathUtil::GetAssetBundlesFolderName(), std::nullopt);
}

TEST_F(PathUtilTest, SaveAndLoadPathAreThePersistentFolderWithASlash) {
  Platform::persistentDataPath("/data/user/app/files");
  EXPECT_EQ(PathUtil::SavePath(), "/data/user/app/files/");
  EXPECT_EQ(PathUtil::LoadPath(), PathUtil::SavePath());
}

// Only the scheme and the ending are checked, so the test holds for whatever host is configured.
// The last part is the bundles folder name, hence Windows and not StandaloneWindows64.
TEST_F(PathUtilTest, UpdateRequestUrlJoinsTheAddressWithADoubleSlash) {
  Platform::platform(RuntimePlatform::Android);
  std::string url = PathUtil::UpdateRequestUrl();
  EXPECT_TRUE(url.ends_with("//AssetBundles/Android")) << url;
  EXPECT_TRUE(url.starts_with("http")) << url;

  Platform::platform(RuntimePlatform::WindowsPlayer);
  EXPECT_TRUE(PathUtil::UpdateRequestUrl().ends_with("//AssetBundles/Windows"));
}

}  // namespace
}  // namespace Orvane

namespace {

// The rule written out plainly: split at "/", no part empty, "." or "..", no backslash or NUL.
bool PlainlySafe(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // substr takes a length, hence slash - start. Without a further slash the part runs to the end
    // of the path.
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The part is judged before the end of the path is tested, so the last one counts too. "a/"
    // ends in an empty part and fails, "" is a single empty part and fails, and "a/..b" passes
    // because "..b" is an ordinary name.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

TEST(PathUtilSafePath, RelativePathsWithoutEscapesAreSafe) {
  using Orvane::PathUtil;
  // With 64 characters on each side, the separator and the dots of a case lie well past the start
  // of the path.
  const std::string long64(64, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.png", true},
      {"assets/pack_01/group_3/file_000123.png", true},
      {".hidden/.x/...", true},
      {"a/..b/c..", true},
      {"", false},
      {"/abs/path.png", false},
      {"../escape.txt", false},
      {"assets/pack_01/group_3/../../../../etc", false},
      {"assets/pack_01/group_3/file.png/..", false},
      {"sub//twice.png", false},
      {"assets/pack_01/group_3/trailing/", false},
      {"assets\\pack_01\\group_3\\file.png", false},
      {std::string("assets/pack_01/group\0_3/x.png", 30), false},
      {long64 + "/" + long64, true},
      {long64 + "/../" + long64, false},
      {".", false},
      {"./x", false},
      {"assets/./pack_01/group_3/x.png", false},  // the vector path
      {"assets/pack_01/group_3/file.png/.", false},
      {"a/.", false},
      {"a/.b", true},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(PathUtil::IsSafeRelativePath(path), safe) << path;

  // Every length and position, against the plain rule.
  std::mt19937 random(5);
  // Repeats set the odds: of nine entries three are 'a', two '.', two '/', and one each backslash
  // and NUL. Dots and slashes thus often meet to form "." and ".." parts.
  const char alphabet[] = {'a', 'a', 'a', '.', '.', '/', '/', '\\', '\0'};
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 79, so the empty path is covered as well.
    std::string path(random() % 80, 'a');
    for (char& c : path) c = alphabet[random() % sizeof alphabet];
    // PrintToString escapes the NULs and backslashes, which would make a raw path hard to read in
    // the failure text.
    ASSERT_EQ(PathUtil::IsSafeRelativePath(path), PlainlySafe(path)) << testing::PrintToString(path);
  }
}

}  // namespace
