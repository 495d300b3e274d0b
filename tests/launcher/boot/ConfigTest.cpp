// config.bytes: how a read configuration lands in the launcher's fields, which file is read, and
// what a configuration the mapper refuses does to the launch.
#include <gtest/gtest.h>

#include "BootFixture.h"
#include "engine/data/JsonRecord.h"
#include "engine/net/Transport.h"

using namespace Engine;
using BootTest::BootFixture;

namespace {

class ConfigTest : public BootFixture {
 protected:
  // Frames that wait on the transport between them, for a launch that should not get anywhere.
  void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      Transport::Instance().Wait(10);
      Application::Step(0.02);
    }
  }
};

struct MappingCase {
  const char* name;
  const char* json;
  int32_t channel;
  std::string remoteUrl;
  std::vector<std::string> remoteUrls;
  std::string resVersion, GameParam, connectServer, adJustToken, appsFlyerKey, appVersionUrl;
  bool openLog, isAdJustSandBox;
};

TEST_F(ConfigTest, UpdateConFigDataCopiesTheRecordAsItStands) {
  const MappingCase cases[] = {
      {"only channel: the default update URL, remoteUrl empty, absent keys replace the launcher's defaults",
       R"({"channel": 42})", 42, "", {DefaultUpdateServer}, "", "", "", "", "", "", false, false},
      {"an empty URL list leaves remoteUrl at updateUrl",
       R"({"channel": 3, "updateUrl": "http://127.0.0.1:9/u", "updateUrls": []})", 3, "http://127.0.0.1:9/u", {}, "", "",
       "", "", "", "", false, false},
      {"every key copied; the list wins over updateUrl; unknown keys ignored",
       R"({"channel": 7, "version": "2.1", "gameParam": "slots", "connectServer": "ws://127.0.0.1:9",
           "updateUrl": "http://127.0.0.1:1/a", "openLog": true, "adJustToken": "tok", "isAdJustSandBox": true,
           "appsFlyerKey": "fk", "appVersionUrl": "http://127.0.0.1:1/v",
           "updateUrls": ["http://127.0.0.1:1/b", "http://127.0.0.1:1/c"], "noSuchKey": [1, 2]})",
       7, "", {"http://127.0.0.1:1/b", "http://127.0.0.1:1/c"}, "2.1", "slots", "ws://127.0.0.1:9", "tok", "fk",
       "http://127.0.0.1:1/v", true, true},
      {"null texts and a null list read as empty",
       R"({"channel": 1, "version": null, "updateUrl": "http://127.0.0.1:1/a", "updateUrls": null})", 1,
       "http://127.0.0.1:1/a", {}, "", "", "", "", "", "", false, false},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto parsed = FromJson<AppConfig>(c.json, &why);
    ASSERT_TRUE(parsed) << why;
    LoadHotDataDll* launcher = Launch();
    auto config = std::make_shared<AppConfig>(*parsed);
    launcher->UpdateConFigData(config);
    EXPECT_EQ(launcher->appConfig, config);
    EXPECT_EQ(launcher->channel, c.channel);
    EXPECT_EQ(launcher->remoteUrl, c.remoteUrl);
    EXPECT_EQ(launcher->remoteUrls, c.remoteUrls);
    EXPECT_EQ(launcher->resVersion, c.resVersion);
    EXPECT_EQ(launcher->GameParam, c.GameParam);
    EXPECT_EQ(launcher->connectServer, c.connectServer);
    EXPECT_EQ(launcher->adJustToken, c.adJustToken);
    EXPECT_EQ(launcher->appsFlyerKey, c.appsFlyerKey);
    EXPECT_EQ(launcher->appVersionUrl, c.appVersionUrl);
    EXPECT_EQ(launcher->openLog, c.openLog);
    EXPECT_EQ(launcher->isAdJustSandBox, c.isAdJustSandBox);
    DestroyImmediate(launcher->gameObject());
  }
}

TEST_F(ConfigTest, UpdateConFigDataWithNoRecordChangesNothing) {
  LoadHotDataDll* launcher = Launch();
  launcher->UpdateConFigData(nullptr);
  EXPECT_EQ(launcher->appConfig, nullptr);
  EXPECT_EQ(launcher->channel, 2019999);
  EXPECT_EQ(launcher->adJustToken, "qpzrtkvbnx27");
  EXPECT_TRUE(launcher->isAdJustSandBox);

  auto first = std::make_shared<AppConfig>();
  first->channel = 9;
  launcher->UpdateConFigData(first);
  launcher->UpdateConFigData(nullptr);
  EXPECT_EQ(launcher->appConfig, first) << "a later null keeps the record applied before";
  EXPECT_EQ(launcher->channel, 9);
}

TEST_F(ConfigTest, PersistentConfigWinsAndIsReadThroughItsFileAddress) {
  // A persistent folder whose name needs escaping in a file address.
  const std::string persistent = (root / "per sistent é#1").string();
  std::filesystem::create_directories(persistent);
  Platform::persistentDataPath(persistent);
  WriteConfig({{"channel", 1}});
  WriteConfig({{"channel", 2}}, persistent);
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return launcher->appConfig != nullptr; }));
  EXPECT_EQ(launcher->channel, 2);
  EXPECT_TRUE(Lines("error json").empty());

  std::filesystem::remove(std::filesystem::path(persistent) / "config.bytes");
  Restart();
  LoadHotDataDll* second = Launch();
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return second->appConfig != nullptr; }));
  EXPECT_EQ(second->channel, 1) << "without a persistent copy the package's is read";
}

TEST_F(ConfigTest, EmptyLoadingPathBecomesUiinitAtLaunch) {
  WriteConfig();
  for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{{"", "uiinit"}, {"ui/custom", "ui/custom"}}) {
    SCOPED_TRACE("uiloadingPath \"" + given + "\"");
    LoadHotDataDll* launcher = Launch();
    launcher->uiloadingPath = given;
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return launcher->appConfig != nullptr; }));
    EXPECT_EQ(launcher->uiloadingPath, expected);
    Restart();
  }
}

TEST_F(ConfigTest, AllowingUnsignedUpdatesIsWarnedAtStart) {
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "allowed" : "not allowed");
    WriteConfig({{"allowUnsignedUpdates", allow}});
    size_t before = Lines("unsigned", LogType::Warning).size();
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return launcher->appConfig != nullptr; }));
    EXPECT_EQ(Lines("unsigned", LogType::Warning).size() - before, allow ? 1u : 0u);
    Restart();
  }
}

TEST_F(ConfigTest, PlainHttpUpdateServersAreWarnedAtEveryStart) {
  struct Case {
    const char* name;
    nlohmann::json config;
    std::vector<std::string> warned;  // the addresses warned about, in order
  };
  const Case cases[] = {
      {"https only", {{"updateUrls", {"https://cdn.example/cu"}}}, {}},
      {"one of two plain http, credentials and query not shown",
       {{"updateUrls", {"https://cdn.example/cu", "HTTP://user:secret@127.0.0.1:8080/cu?k=v"}}},
       {"HTTP://127.0.0.1:8080/cu"}},
      {"the single updateUrl", {{"updateUrls", nlohmann::json::array()}, {"updateUrl", "http://127.0.0.1:1/cu"}},
       {"http://127.0.0.1:1/cu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    for (int start = 0; start < 2; ++start) {
      const size_t before = Lines("is plain http", LogType::Warning).size();
      LoadHotDataDll* launcher = Launch();
      ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return launcher->appConfig != nullptr; }));
      std::vector<std::string> lines = Lines("is plain http", LogType::Warning);
      lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
      ASSERT_EQ(lines.size(), c.warned.size());
      for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "update server " + c.warned[i] +
                                " is plain http: for development only, releases should be served over https");
      Restart();
    }
  }
}

TEST_F(ConfigTest, ConfigurationTheMapperRefusesStopsTheLaunch) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // absent: no config.bytes at all
  };
  const Case cases[] = {
      {"channel as a JSON string", R"({"channel": "5", "updateUrls": ["URL"]})"},
      {"an empty file", ""},
      {"no config.bytes", std::nullopt},
      {"a document cut short", R"({"updateUrls": ["URL"], "adJustToken": "secret-token-77)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(std::filesystem::path(package) / "config.bytes");
    if (c.text) {
      std::string text = *c.text;
      if (auto at = text.find("URL"); at != std::string::npos) text.replace(at, 3, server.Base());
      TestSupport::WriteFile(std::filesystem::path(package) / "config.bytes", text);
    }
    size_t errorsBefore = Lines("error json", LogType::Error).size();
    LoadHotDataDll* launcher = Launch();
    RunFrames(30);
    EXPECT_EQ(Lines("error json", LogType::Error).size() - errorsBefore, 1u);
    EXPECT_EQ(launcher->appConfig, nullptr);
    EXPECT_TRUE(Lines("GetInitInfo:").empty());
    EXPECT_TRUE(server.Requests().empty()) << "nothing is asked of the update server";
    EXPECT_FALSE(LaunchReport::Get().failure.empty());
    EXPECT_TRUE(Lines("secret-token-77").empty()) << "configuration tokens stay out of the log: "
                                                 << ::testing::PrintToString(Lines("secret-token-77"));
    Restart();
  }
}

}  // namespace
