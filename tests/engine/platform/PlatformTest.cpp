/*
 * Covers the platform and screen settings, which are static and so outlive a test. Tests that
 * change them put the starting values back at the end, because others read the defaults.
 */
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

#include "engine/platform/Screen.h"

namespace Engine {
namespace {

TEST(Platform, ParseAcceptsEnumNamesAndShortFormsInAnyCase) {
  struct Case {
    const char* name;
    std::optional<RuntimePlatform> expected;
  };
  // The short forms OSX, Windows and Linux mean the player, not the editor. Names match as a whole
  // apart from case: Linux64 has too much, Androi too little, and both give nullopt, as does empty
  // text.
  const Case cases[] = {
      {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
      {"LinuxEditor", RuntimePlatform::LinuxEditor},
      {"OSXEditor", RuntimePlatform::OSXEditor},
      {"WindowsEditor", RuntimePlatform::WindowsEditor},
      {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
      {"webglplayer", RuntimePlatform::WebGLPlayer},
      {"Android", RuntimePlatform::Android},
      {"ANDROID", RuntimePlatform::Android},
      {"iOS", RuntimePlatform::IPhonePlayer},
      {"ios", RuntimePlatform::IPhonePlayer},
      {"OSX", RuntimePlatform::OSXPlayer},
      {"Windows", RuntimePlatform::WindowsPlayer},
      {"WebGL", RuntimePlatform::WebGLPlayer},
      {"linux", RuntimePlatform::LinuxPlayer},
      {"", std::nullopt},
      {"Linux64", std::nullopt},
      {"Androi", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::Parse(c.name), c.expected) << c.name;
}

// The list is written by hand, so a platform added to the enum is covered here once it is added to
// the loop.
TEST(Platform, NameRoundTripsThroughParse) {
  for (RuntimePlatform p :
       {RuntimePlatform::OSXEditor, RuntimePlatform::OSXPlayer, RuntimePlatform::WindowsPlayer,
        RuntimePlatform::WindowsEditor, RuntimePlatform::IPhonePlayer, RuntimePlatform::Android,
        RuntimePlatform::WebGLPlayer, RuntimePlatform::LinuxPlayer, RuntimePlatform::LinuxEditor})
    EXPECT_EQ(Platform::Parse(Platform::Name(p)), p) << Platform::Name(p);
}

// The first check reads the untouched default, so a test that ran earlier in the process and left
// another platform set would break it. The last line restores LinuxPlayer for the same reason.
TEST(Platform, DefaultsToLinuxPlayerAndKeepsWhatIsSet) {
  EXPECT_EQ(Platform::platform(), RuntimePlatform::LinuxPlayer);
  Platform::platform(RuntimePlatform::Android);
  EXPECT_EQ(Platform::platform(), RuntimePlatform::Android);
  Platform::platform(RuntimePlatform::LinuxPlayer);
}

// Setting the persistent path strips all trailing slashes, so /data/app// reads back as /data/app
// and callers can append "/name". The package path is kept as given, slash included.
TEST(Platform, PersistentDataPathNeverEndsInSlash) {
  Platform::persistentDataPath("/data/app//");
  EXPECT_EQ(Platform::persistentDataPath(), "/data/app");
  Platform::persistentDataPath("/data/app");
  EXPECT_EQ(Platform::persistentDataPath(), "/data/app");
  Platform::packageDataPath("/pkg/");
  EXPECT_EQ(Platform::packageDataPath(), "/pkg/");
  Platform::persistentDataPath("");
  Platform::packageDataPath("");
}

TEST(Screen, DefaultsToPortraitPhoneWithAllRotationsAndKeepsSettings) {
  Screen::Reset();
  EXPECT_EQ(Screen::width(), 1080);
  EXPECT_EQ(Screen::height(), 1920);
  EXPECT_EQ(Screen::orientation(), ScreenOrientation::AutoRotation);
  EXPECT_TRUE(Screen::autorotateToPortrait());
  EXPECT_TRUE(Screen::autorotateToPortraitUpsideDown());
  EXPECT_TRUE(Screen::autorotateToLandscapeLeft());
  EXPECT_TRUE(Screen::autorotateToLandscapeRight());

  Screen::SetResolution(1920, 1080);
  Screen::orientation(ScreenOrientation::Portrait);
  // Two of the four rotation flags are turned off and the other two checked as still on, which
  // shows that each setter touches its own flag. A changed orientation leaves the flags alone too.
  Screen::autorotateToPortrait(false);
  Screen::autorotateToLandscapeRight(false);
  EXPECT_EQ(Screen::width(), 1920);
  EXPECT_EQ(Screen::height(), 1080);
  EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
  EXPECT_FALSE(Screen::autorotateToPortrait());
  EXPECT_TRUE(Screen::autorotateToPortraitUpsideDown());
  EXPECT_TRUE(Screen::autorotateToLandscapeLeft());
  EXPECT_FALSE(Screen::autorotateToLandscapeRight());
  Screen::Reset();
}

}  // namespace
}  // namespace Engine
