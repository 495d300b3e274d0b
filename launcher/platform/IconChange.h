#pragma once
// IconChange: the game code's way to the app's Android plug-in, the Java class
// "com.playkit.player.IconChange": switch the launcher icon, install an APK, check for or open
// another app. Each service is switched off by its flag. Called on the main thread.
//
// Each call finds the Java class afresh (nothing is cached between calls) and calls one of its
// static methods with the argument unchanged: changeIcon(int), InstallApk(String) -> boolean,
// CheckAppExist(String) -> boolean, DoActiveApp(String) -> boolean. Java's exceptions, and a
// missing class or method, reach the caller as Engine::JavaException. Where there is no Java VM
// at all, InstallApk, CheckInstallApk and DoOpenApp (which do not test the platform) throw
// Engine::JavaBridgeUnavailable (a JavaException); Refresh runs only on Android.

#include <cstdint>
#include <string>

#include "engine/platform/Export.h"

class ORVANE_API IconChange {
 public:
  static inline bool refreshEnable = true;          // = true // false: Refresh does nothing
  static inline bool installApkEnable = true;       // = true // false: InstallApk answers false, no Java call
  static inline bool checkInstallApkEnable = true;  // = true // false: CheckInstallApk answers false, no Java call
  static inline bool doOpenEnable = true;           // = true // false: DoOpenApp answers false, no Java call

  // Switches the app's icon to variant `index` (changeIcon). Only on Android (Engine::Platform),
  // with refreshEnable; a no-op elsewhere.
  static void Refresh(int32_t index);
  // Installs the APK at `apkPath` (InstallApk); the plug-in's answer.
  static bool InstallApk(const std::string& apkPath);
  // Whether an app with `packageName` is installed (CheckAppExist); the plug-in's answer.
  static bool CheckInstallApk(const std::string& packageName);
  // Opens the app with `packageName` (DoActiveApp); the plug-in's answer.
  static bool DoOpenApp(const std::string& packageName);

  static constexpr const char* JavaClassName = "com.playkit.player.IconChange";
};
