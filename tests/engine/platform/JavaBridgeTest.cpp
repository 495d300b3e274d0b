// The Java bridge against a real JVM, started once for this executable with -Xcheck:jni; CTest
// fails the run on any warning the JNI checks print. The class path (the compiled JavaProbe) comes
// from ORVANE_JAVA_CLASSPATH, set by CTest.

#include "engine/platform/JavaBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace Engine {
namespace {

const bool checked = JavaBridge::AddOption("-Xcheck:jni");

class JavaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(checked);
    ASSERT_TRUE(JavaBridge::Available()) << "no JVM: is openjdk-17-jdk-headless installed?";
  }
};

TEST_F(JavaBridgeTest, DerivesTheSignatureFromArgumentAndResultTypes) {
  EXPECT_EQ(JavaClass::Signature({}, JavaDetail::Type::Void), "()V");
  const JavaDetail::Arg args[] = {JavaDetail::ToArg(std::string("a")), JavaDetail::ToArg(3)};
  EXPECT_EQ(JavaClass::Signature(args, JavaDetail::Type::Boolean), "(Ljava/lang/String;I)Z");

  JavaClass probe("orvane.test.JavaProbe");
  EXPECT_EQ(probe.CallStatic<std::string>("describe", 7), "int 7");
  EXPECT_EQ(probe.CallStatic<std::string>("describe", "7"), "string 7");
  EXPECT_EQ(probe.CallStatic<std::string>("join", std::string("a"), 5, std::string_view("b")), "a5b");
  EXPECT_EQ(probe.CallStatic<int>("twice", -21), -42);
  EXPECT_TRUE(probe.CallStatic<bool>("isEmpty", ""));
  EXPECT_FALSE(probe.CallStatic<bool>("isEmpty", "x"));
  const int before = probe.CallStatic<int>("pings");
  probe.CallStatic("ping");
  probe.CallStatic<void>("ping");
  EXPECT_EQ(probe.CallStatic<int>("pings"), before + 2);
  EXPECT_EQ(probe.CallStatic<std::string>("nothing"), "");  // null reads as ""
}

TEST_F(JavaBridgeTest, TextCrossesAsUtf16BothWays) {
  struct Case {
    std::string text;
    const char* codePoints;  // what Java saw
    int javaLength;          // UTF-16 units
  };
  const Case cases[] = {
      {"plain", "U+70 U+6C U+61 U+69 U+6E", 5},
      {"", "", 0},
      {"caf\xC3\xA9 \xE4\xB8\xAD", "U+63 U+61 U+66 U+E9 U+20 U+4E2D", 6},
      {"\xF0\x9F\x98\x80!", "U+1F600 U+21", 3},  // an emoji: a surrogate pair in Java
      {std::string("a\0b", 3), "U+61 U+0 U+62", 3},  // a NUL inside the text stays
  };
  JavaClass probe("orvane.test.JavaProbe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePoints);
    EXPECT_EQ(probe.CallStatic<std::string>("codePoints", c.text), c.codePoints);
    EXPECT_EQ(probe.CallStatic<int>("length", c.text), c.javaLength);
    EXPECT_EQ(probe.CallStatic<std::string>("echo", c.text), c.text);
  }
  // Not UTF-8 going in, not text coming back: each becomes U+FFFD.
  EXPECT_EQ(probe.CallStatic<std::string>("codePoints", "a\xFF" "b"), "U+61 U+FFFD U+62");
  EXPECT_EQ(probe.CallStatic<std::string>("loneSurrogate"), "a\xEF\xBF\xBD" "b");
}

TEST_F(JavaBridgeTest, JavaExceptionsReachTheCallerWithTheirText) {
  JavaClass probe("orvane.test.JavaProbe");
  try {
    probe.CallStatic<bool>("fail", "boom \xF0\x9F\x92\xA5");
    FAIL() << "no exception";
  } catch (const JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: boom \xF0\x9F\x92\xA5");
  }
  // The exception was cleared: the next call works.
  EXPECT_EQ(probe.CallStatic<int>("twice", 2), 4);
}

TEST_F(JavaBridgeTest, AMissingClassOrMethodIsAJavaException) {
  struct Case {
    const char* method;
    const char* text;
  };
  JavaClass probe("orvane.test.JavaProbe");
  EXPECT_THROW(
      {
        try {
          probe.CallStatic<bool>("Twice", 2);
        } catch (const JavaException& e) {
          EXPECT_STREQ(e.what(), "java.lang.NoSuchMethodError: Twice");
          throw;
        }
      },
      JavaException);
  // The right name with the wrong result type is another method.
  EXPECT_THROW(probe.CallStatic<bool>("twice", 2), JavaException);
  try {
    JavaClass missing("orvane.test.NoSuchClass");
    FAIL() << "found a class that does not exist";
  } catch (const JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: orvane.test.NoSuchClass");
  }
  EXPECT_EQ(JavaClass("orvane/test/JavaProbe").CallStatic<int>("twice", 1), 2);  // "/" as "."
}

TEST_F(JavaBridgeTest, AMethodNameHoldingANulIsRefusedNotCutShort) {
  // JNI reads the name as a C string: "twice\0x" would call twice.
  JavaClass probe("orvane.test.JavaProbe");
  const std::string name("twice\0x", 7);
  try {
    probe.CallStatic<int>(name, 1);
    FAIL() << "a name with a NUL was called";
  } catch (const JavaException& e) {
    EXPECT_NE(std::string(e.what()).find("holds a NUL byte"), std::string::npos) << e.what();
  }
}

TEST_F(JavaBridgeTest, ManyCallsLeaveNoLocalReferences) {
  // With -Xcheck:jni the JVM warns once a native frame holds more local references than its
  // capacity (16); these calls all run in the thread's outermost frame, so a leak would show.
  for (int i = 0; i < 100; ++i) {
    JavaClass probe("orvane.test.JavaProbe");
    ASSERT_EQ(probe.CallStatic<std::string>("echo", std::to_string(i)), std::to_string(i));
    EXPECT_THROW(probe.CallStatic<bool>("fail", "x"), JavaException);
  }
}

TEST_F(JavaBridgeTest, AnotherThreadIsAttachedForItsCalls) {
  std::string answer;
  std::thread worker([&] { answer = JavaClass("orvane.test.JavaProbe").CallStatic<std::string>("describe", 3); });
  worker.join();
  EXPECT_EQ(answer, "int 3");
}

TEST_F(JavaBridgeTest, SettingsAreRefusedOnceTheJvmRuns) {
  EXPECT_FALSE(JavaBridge::AddOption("-Xmx64m"));
  EXPECT_FALSE(JavaBridge::ClassPath("/elsewhere"));
  EXPECT_FALSE(JavaBridge::LibjvmCandidates({}));
  EXPECT_FALSE(JavaBridge::LibjvmPath().empty());
}

}  // namespace
}  // namespace Engine
