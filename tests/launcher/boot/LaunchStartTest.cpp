// The launch's first steps: the screen and canvas set-up, the start screen placed over the whole
// canvas, and the start-up document asked of the update URLs in turn, each attempt taking its
// settings from config.bytes again without taking back the server the update check chose.
#include <gtest/gtest.h>

#include "BootFixture.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/core/RectTransform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::UnusedPort;

namespace {

class LaunchStartTest : public LaunchFixture {
 protected:
  // A canvas with a scaler set to what the launcher must change, as a first scene holds it.
  CanvasScaler& MakeCanvas() {
    GameObject& canvas = GameObject::Create("Canvas", GameObject::Kind::UI);
    canvas.AddComponent<Canvas>();
    CanvasScaler* scaler = canvas.AddComponent<CanvasScaler>();
    scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
    scaler->matchWidthOrHeight = 0.7f;
    return *scaler;
  }
  // The package's start-screen bundle: a template "uigamestart" whose root object is `rootName`,
  // placed off the canvas's frame so that the launcher's placement shows.
  void WriteStartScreen(const std::string& rootName) {
    GameObject& root = GameObject::Create(rootName, GameObject::Kind::UI);
    auto& rect = static_cast<RectTransform&>(root.transform());
    rect.anchorMin({0.2f, 0.3f});
    rect.anchorMax({0.4f, 0.5f});
    rect.offsetMin({5, 6});
    rect.offsetMax({-7, -8});
    rect.localScale({2, 2, 2});
    rect.localPosition({10, 20, 30});
    BundleWriter writer;
    writer.AddTemplate("uigamestart", root);
    std::vector<uint8_t> bytes = writer.Write();
    TestSupport::WriteFile(std::filesystem::path(package) / "uigamestart", std::string(bytes.begin(), bytes.end()));
    DestroyImmediate(root);
  }
};

TEST_F(LaunchStartTest, TheScreenIsPortraitAndTheCanvasScalesByWidth) {
  StandardSetUp();
  Screen::orientation(ScreenOrientation::LandscapeLeft);
  Screen::autorotateToPortrait(true);
  Screen::autorotateToPortraitUpsideDown(true);
  Screen::autorotateToLandscapeLeft(false);
  Screen::autorotateToLandscapeRight(false);
  CanvasScaler& scaler = MakeCanvas();
  LoadHotDataDll* launcher = Launch();
  launcher->scaler = &scaler;
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
  EXPECT_FALSE(Screen::autorotateToPortrait());
  EXPECT_FALSE(Screen::autorotateToPortraitUpsideDown());
  EXPECT_TRUE(Screen::autorotateToLandscapeLeft());
  EXPECT_TRUE(Screen::autorotateToLandscapeRight());
  EXPECT_EQ(scaler.screenMatchMode, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
  EXPECT_EQ(scaler.matchWidthOrHeight, 0.f);
}

TEST_F(LaunchStartTest, TheStartScreenFillsTheCanvasUnderItsOwnName) {
  struct Case {
    const char* root;      // the template's root object
    const char* expected;  // the instance's name once placed
  };
  const Case cases[] = {{"uigamestart", "uigamestart"}, {"start(Clone)screen", "startscreen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    StandardSetUp();
    WriteStartScreen(c.root);
    CanvasScaler& scaler = MakeCanvas();
    LoadHotDataDll* launcher = Launch();
    launcher->scaler = &scaler;
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return static_cast<bool>(launcher->uiGameStart); }));
    GameObject& screen = *launcher->uiGameStart;
    EXPECT_EQ(screen.name(), c.expected) << "every \"(Clone)\" removed";
    EXPECT_EQ(screen.transform().parent(), &scaler.transform());
    auto& rect = static_cast<RectTransform&>(screen.transform());
    EXPECT_EQ(rect.anchorMin(), Vector2(0, 0));
    EXPECT_EQ(rect.anchorMax(), Vector2(1, 1));
    EXPECT_EQ(rect.offsetMin(), Vector2(0, 0));
    EXPECT_EQ(rect.offsetMax(), Vector2(0, 0));
    EXPECT_EQ(rect.anchoredPosition(), Vector2(0, 0));
    EXPECT_EQ(rect.localScale(), Vector3::one());
    Restart();
  }
}

TEST_F(LaunchStartTest, TheStartUpDocumentIsAskedOfEachUpdateUrlInTurn) {
  // Two dead URLs and this server: the document is asked of each in the list's order, then of
  // the first again (every attempt failing here, answered 404).
  StandardSetUp();
  const std::string dead1 = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/A";
  const std::string dead2 = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/B";
  WriteConfig({{"updateUrls", {dead1, dead2, server.Base()}}});
  server.Put("init/config.txt", "gone", 404);
  LoadHotDataDll* launcher = Launch();
  std::vector<std::string> asked;  // updateUrl at each attempt, in order
  ASSERT_TRUE(EngineTest::RunFramesUntil(
      [&] {
        if (asked.empty() || asked.back() != launcher->updateUrl) asked.push_back(launcher->updateUrl);
        return asked.size() >= 4;
      },
      20, 0.05));
  EXPECT_EQ(asked[0], "");  // before the configuration is read
  EXPECT_EQ((std::vector<std::string>(asked.begin() + 1, asked.end())), (std::vector<std::string>{dead1, dead2, server.Base()}));
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return launcher->updateUrl == dead1; }, 20, 0.05)) << "then the first again";
}

TEST_F(LaunchStartTest, EachStartUpDocumentAttemptReappliesTheConfigurationButKeepsTheCheckedServer) {
  // The published state a module reads: a failed start-up document retries and re-applies
  // config.bytes (remoteUrls, resVersion, remoteUrl); once the update check has chosen its server,
  // remoteUrl stays that server, so a module's own downloads keep a base.
  StandardSetUp();
  WriteConfig({{"version", "1.0.0"}});
  ReleaseRemoteModule();
  server.Put("init/config.txt", "gone", 404);
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(WaitForHandOver());
  ASSERT_EQ(launcher->remoteUrl, server.Base());
  // What a module may have changed meanwhile.
  launcher->remoteUrls = {"http://127.0.0.1:1/elsewhere"};
  launcher->resVersion = "changed";
  const size_t attempts = server.Count("init/config.txt");
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return server.Count("init/config.txt") > attempts + 1; }, 20, 0.05));
  EXPECT_EQ(launcher->remoteUrls, std::vector<std::string>{server.Base()}) << "re-applied";
  EXPECT_EQ(launcher->resVersion, "1.0.0") << "re-applied";
  EXPECT_EQ(launcher->remoteUrl, server.Base()) << "the server the check took, not \"\"";
}

}  // namespace
