#include "launcher/version/PathUtil.h"

#include <gtest/gtest.h>

#include "engine/platform/Platform.h"

namespace Orvane {
namespace {

using Engine::Platform;
using Engine::RuntimePlatform;

class PathUtilTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Platform::platform(RuntimePlatform::LinuxPlayer);
    Platform::persistentDataPath("");
  }
};

TEST_F(PathUtilTest, NamesEveryPlatformAsTheServerFoldersDo) {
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
  EXPECT_EQ(PathUtil::GetPlatformName(), std::nullopt);
  EXPECT_EQ(PathUtil::GetAssetBundlesFolderName(), std::nullopt);
}

TEST_F(PathUtilTest, SaveAndLoadPathAreThePersistentFolderWithASlash) {
  Platform::persistentDataPath("/data/user/app/files");
  EXPECT_EQ(PathUtil::SavePath(), "/data/user/app/files/");
  EXPECT_EQ(PathUtil::LoadPath(), PathUtil::SavePath());
}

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
