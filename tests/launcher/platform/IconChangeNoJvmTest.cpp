// IconChange where there is no Java VM (the bridge's libjvm search points at nothing): the three
// operations that do not test the platform raise the bridge's error rather than crash.

#include "launcher/platform/IconChange.h"

#include <gtest/gtest.h>

#include "engine/platform/JavaBridge.h"
#include "engine/platform/Platform.h"

namespace {

using Engine::Platform;
using Engine::RuntimePlatform;

TEST(IconChangeNoJvmTest, CallsRaiseBridgeNotAvailable) {
  // The flags start true (this is the first use of the class in this process).
  EXPECT_TRUE(IconChange::refreshEnable && IconChange::installApkEnable && IconChange::checkInstallApkEnable && IconChange::doOpenEnable);
  ASSERT_TRUE(Engine::JavaBridge::LibjvmCandidates({}));
  EXPECT_THROW(IconChange::InstallApk("/sdcard/a.apk"), Engine::JavaBridgeUnavailable);
  EXPECT_THROW(IconChange::CheckInstallApk("com.example.app"), Engine::JavaBridgeUnavailable);
  EXPECT_THROW(IconChange::DoOpenApp("com.example.app"), Engine::JavaBridgeUnavailable);
  IconChange::Refresh(2);  // not Android: nothing to call
  Platform::platform(RuntimePlatform::Android);
  EXPECT_THROW(IconChange::Refresh(2), Engine::JavaBridgeUnavailable);
  Platform::platform(RuntimePlatform::LinuxPlayer);

  // Switched off, nothing reaches the bridge.
  IconChange::installApkEnable = IconChange::checkInstallApkEnable = IconChange::doOpenEnable = false;
  EXPECT_FALSE(IconChange::InstallApk("/sdcard/a.apk"));
  EXPECT_FALSE(IconChange::CheckInstallApk("com.example.app"));
  EXPECT_FALSE(IconChange::DoOpenApp("com.example.app"));
}

}  // namespace
