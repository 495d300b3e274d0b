// The Java bridge where no JVM can be found: its libjvm search points at nothing, in an
// executable of its own since a process starts one JVM at most.

#include "engine/platform/JavaBridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Engine {
namespace {

TEST(JavaBridgeAbsentTest, CallsRaiseBridgeNotAvailable) {
  ASSERT_TRUE(JavaBridge::LibjvmCandidates({"/nonexistent/lib/server/libjvm.so"}));
  EXPECT_FALSE(JavaBridge::Available());
  try {
    JavaClass plugin("com.example.Plugin");
    FAIL() << "a class handle without a JVM";
  } catch (const JavaBridgeUnavailable& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Java bridge not available: no libjvm.so could be loaded: ")) << e.what();
  }
  EXPECT_THROW(JavaClass("a.B").CallStatic<bool>("C", "d"), JavaException);  // one catch serves both
  EXPECT_TRUE(JavaBridge::LibjvmPath().empty());
  EXPECT_FALSE(JavaBridge::AddOption("-Xcheck:jni"));  // the start was tried: settings are closed
}

TEST(JavaBridgeAbsentTest, SearchesJavaHomeFirst) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("orvane-jdk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "lib/server");
  std::ofstream(home / "lib/server/libjvm.so") << "not a library";
  const char* old = std::getenv("JAVA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("JAVA_HOME", home.c_str(), 1);
  std::vector<std::string> found = JavaBridge::LibjvmCandidates();
  if (old) ::setenv("JAVA_HOME", saved.c_str(), 1);
  else ::unsetenv("JAVA_HOME");
  std::filesystem::remove_all(home);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], (home / "lib/server/libjvm.so").string());
  // Then the JDK of javac on PATH, as installed by the set-up script, before the rest.
  if (found.size() > 1) {
    EXPECT_TRUE(found[1].ends_with("/lib/server/libjvm.so")) << found[1];
  }
}

}  // namespace
}  // namespace Engine
