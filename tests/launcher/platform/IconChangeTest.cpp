// IconChange against the test plug-in (tests/launcher/platform/java) in a real JVM, started once
// for this executable with -Xcheck:jni; CTest fails a case on any warning the JNI checks print.

#include "launcher/platform/IconChange.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/platform/JavaBridge.h"
#include "engine/platform/Platform.h"

namespace {

using Engine::JavaClass;
using Engine::Platform;
using Engine::RuntimePlatform;

// Runs during static initialisation, before any test can start the JVM. Options are read when the
// JVM is created, so adding this one later would have no effect.
const bool checked = Engine::JavaBridge::AddOption("-Xcheck:jni");

// The switches, the platform and the plug-in's record are static and shared by all tests in the
// process, so SetUp puts each of them into a known state.
class IconChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(checked);
    ASSERT_TRUE(Engine::JavaBridge::Available()) << "no JVM: is openjdk-17-jdk-headless installed?";
    IconChange::refreshEnable = IconChange::installApkEnable = IconChange::checkInstallApkEnable = IconChange::doOpenEnable = true;
    Platform::platform(RuntimePlatform::Android);
    Plugin().CallStatic("reset");
  }
  void TearDown() override { Platform::platform(RuntimePlatform::LinuxPlayer); }

  static JavaClass Plugin() { return JavaClass(IconChange::JavaClassName); }
  // The plug-in's record of calls in the order they came, one "method(argument)" line for each.
  static std::string Calls() { return Plugin().CallStatic<std::string>("calls"); }
  // Takes three letters, T or F, which are the answers of InstallApk, CheckAppExist and
  // DoActiveApp in that order.
  static void Answers(const char* answers) { Plugin().CallStatic("setAnswers", answers); }
};

// Ties a C++ operation to its switch and to the Java method it ends up in. flag points at the
// static switch itself, so writing through it turns the real service off or on.
struct Operation {
  const char* name;
  bool* flag;
  std::function<bool(const std::string&)> call;
  const char* javaMethod;
};

// The Java names differ for two of them: CheckInstallApk calls CheckAppExist, and DoOpenApp calls
// DoActiveApp.
const Operation operations[] = {
    {"InstallApk", &IconChange::installApkEnable, IconChange::InstallApk, "InstallApk"},
    {"CheckInstallApk", &IconChange::checkInstallApkEnable, IconChange::CheckInstallApk, "CheckAppExist"},
    {"DoOpenApp", &IconChange::doOpenEnable, IconChange::DoOpenApp, "DoActiveApp"},
};

TEST_F(IconChangeTest, ASwitchedOffServiceAnswersFalseWithoutCallingThePlugin) {
  // With the plug-in set to answer true, a false can only come from the switch.
  Answers("TTT");
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    Plugin().CallStatic("reset");
    Answers("TTT");
    *op.flag = false;
    EXPECT_FALSE(op.call("com.example.app"));
    EXPECT_EQ(Calls(), "");
    *op.flag = true;
    // The same call with the switch back on shows that the switch alone made the difference.
    EXPECT_TRUE(op.call("com.example.app"));
    EXPECT_EQ(Calls(), std::string(op.javaMethod) + "(com.example.app)\n");
  }
  Plugin().CallStatic("reset");
  IconChange::refreshEnable = false;
  IconChange::Refresh(2);
  EXPECT_EQ(Calls(), "");
}

TEST_F(IconChangeTest, RefreshCallsChangeIconOnAndroidOnly) {
  Platform::platform(RuntimePlatform::LinuxPlayer);
  IconChange::Refresh(2);
  EXPECT_EQ(Calls(), "");
  Platform::platform(RuntimePlatform::Android);
  IconChange::Refresh(2);
  // Negative numbers are handed on as they are; the C++ side does no range check.
  IconChange::Refresh(-1);
  EXPECT_EQ(Calls(), "changeIcon(2)\nchangeIcon(-1)\n");
}

TEST_F(IconChangeTest, ThePluginsAnswersPassThroughBothWays) {
  struct Case {
    const char* answers;
    bool install, exist, active;
  };
  // The mixed rows would show two answers being swapped, which TTT and FFF cannot.
  const Case cases[] = {{"TTT", true, true, true}, {"FFF", false, false, false}, {"TFT", true, false, true}, {"FTF", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    Answers(c.answers);
    EXPECT_EQ(IconChange::InstallApk("/sdcard/a.apk"), c.install);
    EXPECT_EQ(IconChange::CheckInstallApk("com.example.app"), c.exist);
    EXPECT_EQ(IconChange::DoOpenApp("com.example.app"), c.active);
  }
  // The platform is not tested by these three.
  Platform::platform(RuntimePlatform::LinuxPlayer);
  Answers("TTT");
  EXPECT_TRUE(IconChange::CheckInstallApk("com.example.app"));
}

// The paths hold characters of two, three and four UTF-8 bytes. The four-byte one becomes a
// surrogate pair in Java, and JNI's modified UTF-8 writes it differently from standard UTF-8, so
// it shows whether the text is converted properly.
TEST_F(IconChangeTest, ArgumentsArriveUnchanged) {
  IconChange::InstallApk("/sdcard/Download/\xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x8E\xB0.apk");
  IconChange::CheckInstallApk("");
  IconChange::DoOpenApp("com.caf\xC3\xA9.app");
  EXPECT_EQ(Calls(),
            "InstallApk(/sdcard/Download/\xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x8E\xB0.apk)\n"
            "CheckAppExist()\n"
            "DoActiveApp(com.caf\xC3\xA9.app)\n");
}

// A Java exception comes out as a JavaException whose text is the class name, a colon and the
// message. The plug-in records a call before it throws, so all four calls are still in the list.
TEST_F(IconChangeTest, APluginExceptionReachesTheCaller) {
  Plugin().CallStatic("setFailure", "no installer");
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    try {
      op.call("x");
      ADD_FAILURE() << "no exception";
    } catch (const Engine::JavaException& e) {
      EXPECT_STREQ(e.what(), "java.lang.UnsupportedOperationException: no installer");
    }
  }
  EXPECT_THROW(IconChange::Refresh(1), Engine::JavaException);
  EXPECT_EQ(Calls(), "InstallApk(x)\nCheckAppExist(x)\nDoActiveApp(x)\nchangeIcon(1)\n");
}

TEST_F(IconChangeTest, AFlagTurnedOffBetweenTwoCallsStopsTheSecondOnly) {
  // Here CheckAppExist answers true, so the false for "b" must come from the switch.
  Answers("FTF");
  EXPECT_TRUE(IconChange::CheckInstallApk("a"));
  IconChange::checkInstallApkEnable = false;
  EXPECT_FALSE(IconChange::CheckInstallApk("b"));
  EXPECT_EQ(Calls(), "CheckAppExist(a)\n");
}

}  // namespace
