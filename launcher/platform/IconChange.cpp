/*
 * Forwards each request to a static Java method once its flag allows it.
 */
#include "launcher/platform/IconChange.h"

#include "engine/platform/JavaBridge.h"
#include "engine/platform/Platform.h"

void IconChange::Refresh(int32_t index) {
  if (Engine::Platform::platform() != Engine::RuntimePlatform::Android || !refreshEnable) return;
  Engine::JavaClass(JavaClassName).CallStatic<void>("changeIcon", static_cast<int>(index));
}

// False means either that the flag is off or that the plug-in said no; the caller cannot tell
// which. CheckInstallApk and DoOpenApp answer the same way.
bool IconChange::InstallApk(const std::string& apkPath) {
  if (!installApkEnable) return false;
  return Engine::JavaClass(JavaClassName).CallStatic<bool>("InstallApk", apkPath);
}

bool IconChange::CheckInstallApk(const std::string& packageName) {
  if (!checkInstallApkEnable) return false;
  return Engine::JavaClass(JavaClassName).CallStatic<bool>("CheckAppExist", packageName);
}

bool IconChange::DoOpenApp(const std::string& packageName) {
  if (!doOpenEnable) return false;
  return Engine::JavaClass(JavaClassName).CallStatic<bool>("DoActiveApp", packageName);
}
