// The start that says what happened: one summary line naming what was asked, the cause when no
// release was taken, and the module that ran; warning level when the update failed. The published
// version is that of a release taken. A module whose entry point throws gives way to the next in
// line within the same start, and the set-aside is recorded with its cause.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "BootFixture.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/boot/detail/UpdateCheck.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;
using Orvane::ReleaseStatement;

namespace {

class StartSummaryTest : public LaunchFixture {};

TEST_F(StartSummaryTest, EachCauseIsNamedOnceInOneLine) {
  const std::string platformPath = "/version/StandaloneLinux64/";
  const Engine::Ed25519KeyPair otherKeys = Engine::GenerateEd25519KeyPair();
  struct Case {
    const char* name;
    std::function<void()> setUp;  // after StandardSetUp
    std::vector<std::string> said;  // parts of the summary line
    LogType level;
    bool taken;
  };
  auto release = [this](const std::function<void(ReleaseStatement&)>& edit) {
    const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}});
    server.Put("1.0.1/versions.csv", manifest);
    server.Put("1.0.1/versions.csv.sig", BootTest::Statement("1.0.1", manifest, edit));
    server.Put("1.0.1/hotupdatedll", remoteBundle);
  };
  const std::string dead = "http://127.0.0.1:" + std::to_string(BootTest::UnusedPort()) + "/ClientUpdate";
  const Case cases[] = {
      {"a release taken, its module downloaded", [&] { ReleaseRemoteModule(); },
       {"asked " + server.Base() + " for channel 5 on StandaloneLinux64: took 1.0.1; ran the downloaded hotupdatedll of 1.0.1"},
       LogType::Log, true},
      {"a release taken whose module is the one in use",
       [&] { Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", localBundle, "1.0.0"}})); },
       {": took 1.0.1 (its module is the one in use); ran the package's hotupdatedll"}, LogType::Log, true},
      {"no version list: 404", [&] { server.Put("version.txt", "gone", 404); },
       {": no update: 404 at " + server.Base() + platformPath + "version.txt for platform StandaloneLinux64",
        "; ran the package's hotupdatedll"},
       LogType::Warning, false},
      {"the server refuses connections",
       [&] { WriteConfig({{"updateUrls", {dead}}}); },
       {"asked " + dead + " for channel 5", ": no update: no answer from " + dead + platformPath + "version.txt ("},
       LogType::Warning, false},
      {"a statement the pinned key did not sign",
       [&] {
         const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}});
         server.Put("1.0.1/versions.csv", manifest);
         ReleaseStatement statement = *ReleaseStatement::ReadUnchecked(BootTest::Statement("1.0.1", manifest));
         server.Put("1.0.1/versions.csv.sig", statement.Signed(otherKeys.privateKeyBase64));
       },
       {": no update: the release statement of 1.0.1 was refused: not signed by the release key config.bytes pins"},
       LogType::Warning, false},
      {"an expired release", [&] { release([](ReleaseStatement& s) { s.expires = BootTest::Now() - 60; }); },
       {": no update: the release statement of 1.0.1 was refused: the release expired at "}, LogType::Warning, false},
      {"a module built for another launcher's library",
       [&] { release([](ReleaseStatement& s) { s.abi = "liborvane.so.9.9"; }); },
       {": no update: the release statement of 1.0.1 was refused: its module is built for liborvane.so.9.9, not this "
        "launcher's liborvane.so.", "; ran the package's hotupdatedll"},
       LogType::Warning, false},
      {"built for this launcher's library", [&] { release([](ReleaseStatement& s) { s.abi = Orvane::UpdateCheck::OwnAbi(); }); },
       {": took 1.0.1; ran the downloaded hotupdatedll of 1.0.1"}, LogType::Log, true},
      {"older than the newest taken",
       [&] {
         release([](ReleaseStatement& s) { s.released = BootTest::Now() - 7200; });
         TestSupport::WriteFile(data + "/newest-release.sig", BootTest::Statement("0.9", "0.9\n"));
       },
       {": no update: the release statement of 1.0.1 was refused: released at ", "before the newest release taken (0.9"},
       LogType::Warning, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    c.setUp();
    const size_t before = Summaries().size();
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(WaitForHandOver());
    ASSERT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    const std::vector<LogEntry> summaries = Summaries();
    ASSERT_EQ(summaries.size() - before, 1u) << "one summary line per start";
    const LogEntry& line = summaries.back();
    for (const std::string& part : c.said) EXPECT_NE(line.message.find(part), std::string::npos) << part << "\n" << line.message;
    EXPECT_EQ(line.type, c.level) << line.message;
    EXPECT_EQ(LaunchReport::Get().summary, line.message);
    EXPECT_EQ(LaunchReport::Get().updateTaken, c.taken);
    EXPECT_EQ(launcher->latestVersion, c.taken ? "1.0.1" : "") << "published only for a release taken";
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

TEST_F(StartSummaryTest, RetriesAreCountedNotRepeated) {
  StandardSetUp();
  // One base without a list: a failure to connect is asked again up to the limit.
  const std::string dead = "http://127.0.0.1:" + std::to_string(BootTest::UnusedPort()) + "/ClientUpdate";
  WriteConfig({{"updateUrls", nlohmann::json::array()}, {"updateUrl", dead}});
  Launch();
  ASSERT_TRUE(WaitForHandOver(0.1));
  ASSERT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(Logged("version.txt: no answer from " + dead).size(), 1u) << "the same failure is logged once";
  ASSERT_EQ(Summaries().size(), 1u);
  EXPECT_NE(Summaries()[0].message.find("(20 requests asked again)"), std::string::npos) << Summaries()[0].message;
}

TEST_F(StartSummaryTest, AModuleWhoseEntryPointThrowsGivesWayToTheNextInLineInTheSameStart) {
  // The package carries the test module itself, so that the module run in place of the one that
  // threw is loaded anew (the loader keeps the first under its name) and its entry point runs.
  const std::string module = TestSupport::ReadFile(TEST_HOTUPDATE_MODULE);
  StandardSetUp();
  WritePackageCode(module);
  WriteLocalManifest(Manifest("1.0.0", {{"hotupdatedll", BootTest::Bundle("HotUpdate.dll", module), "1.0.0"}}));
  ReleaseRemoteModule();
  ::setenv("TEST_ENTRY_THROWS_ONCE", "no content server", 1);
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(EngineTest::RunFramesUntil([] { return LaunchReport::Get().entryPointRan || !LaunchReport::Get().failure.empty(); }));
  ::unsetenv("TEST_ENTRY_THROWS_ONCE");
  const LaunchReport& report = LaunchReport::Get();
  ASSERT_TRUE(report.entryPointRan) << report.failure;
  EXPECT_EQ(RunLines().size(), 2u) << "the downloaded module's entry point, then the package's";
  EXPECT_EQ(HandedImage(), module);
  EXPECT_FALSE(report.updateTaken) << "the release's module did not run";
  // Recorded with its cause, and published to the module that runs.
  const std::string downloadedMd5 = Engine::Digest::Md5Hex(remoteBundle);
  const Orvane::LaunchState state = Orvane::LaunchState::Load();
  EXPECT_TRUE(state.IsSetAside(downloadedMd5));
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(state.events[0].kind, "set aside");
  EXPECT_EQ(state.events[0].md5, downloadedMd5);
  EXPECT_EQ(state.events[0].version, "1.0.1");
  EXPECT_EQ(state.events[0].cause, "Entry.Run threw: no content server");
  ASSERT_EQ(launcher->launchEvents.size(), 1u);
  EXPECT_EQ(launcher->launchEvents[0].cause, "Entry.Run threw: no content server");
  ASSERT_EQ(Summaries().size(), 1u);
  EXPECT_EQ(Summaries()[0].type, LogType::Warning);
  EXPECT_NE(Summaries()[0].message.find("the downloaded hotupdatedll of 1.0.1 (MD5 " + downloadedMd5.substr(0, 8) +
                                        ") was set aside (Entry.Run threw: no content server); ran the package's hotupdatedll"),
            std::string::npos)
      << Summaries()[0].message;

  // The next start neither downloads nor loads it again.
  const size_t downloads = server.Count("1.0.1/hotupdatedll");
  Restart();
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), downloads);
  EXPECT_EQ(HandedImage(), module);
}

TEST_F(StartSummaryTest, WithoutCodeUpdatesTheReleaseBringsContentAndThePackagesModuleRuns) {
  StandardSetUp();
  // A module stored by an earlier build that updated code is not run either.
  WriteConfig({{"codeUpdates", false}});
  const std::string stored = BootTest::Bundle("HotUpdate.dll", "an earlier downloaded module");
  TestSupport::WriteFile(data + "/hotupdatedll", stored);
  WriteLocalManifest(Manifest("1.0.0", {{"hotupdatedll", stored, "1.0.0"}}));
  ReleaseRemoteModule();
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(WaitForHandOver());
  ASSERT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), localImage) << "the package's module";
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 0u) << "no code is downloaded";
  EXPECT_EQ(launcher->latestVersion, "1.0.1");
  ASSERT_NE(launcher->remoteVersionInfo, nullptr) << "the release's manifest is there for its content";
  EXPECT_NE(launcher->remoteVersionInfo->GetVersionFileInfo("hotupdatedll"), nullptr);
  EXPECT_TRUE(LaunchReport::Get().updateTaken);
  ASSERT_EQ(Summaries().size(), 1u);
  EXPECT_NE(Summaries()[0].message.find(": took 1.0.1 (content only: code updates are off); ran the package's hotupdatedll"),
            std::string::npos)
      << Summaries()[0].message;
}

}  // namespace
