// The launch when what the launcher stored cannot be trusted: a damaged stored module, a
// downloaded module that never reports that it started well, and a package upgraded under a
// data folder that an older package filled.

#include "integration/LaunchFixture.h"

#include <csignal>

namespace Integration {
namespace {

// The same bytes with one changed in the middle: same size, another MD5.
void Damage(const fs::path& file) {
  std::string bytes = ReadFile(file);
  ASSERT_FALSE(bytes.empty()) << file;
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
  WriteFile(file, bytes);
}

struct Damaged {
  const char* name;
  bool removed;      // the stored module is removed (else damaged in place)
  const char* runs;  // the module version that must run
};
void PrintTo(const Damaged& c, std::ostream* out) { *out << c.name; }

class DamagedStoreTest : public LaunchTest, public ::testing::WithParamInterface<Damaged> {};

TEST_P(DamagedStoreTest, OfflineStartRunsTheNextSoundModule) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("first"), "1.0.1");
  ASSERT_TRUE(fs::exists(data / "hotupdatedll.good")) << "1.0.1 reported ready and exited cleanly: its copy is kept";
  server().Stop();
  if (GetParam().removed) {
    fs::remove(data / "hotupdatedll");
  } else {
    Damage(data / "hotupdatedll");
  }

  PlayerRun run = RunPlayer(GetParam().name);
  ExpectEntryOf(run, GetParam().runs);
  if (!GetParam().removed) {
    EXPECT_TRUE(run.Has("stored hotupdatedll is damaged")) << run.output;
  }
  ExpectDataFolderSound();
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedStoreTest,
                         // The good copy is a copy of its own: damage in place of the stored
                         // module leaves it whole, and it runs.
                         ::testing::Values(Damaged{"StoredModuleDamaged", false, "1.0.1"},
                                           Damaged{"StoredModuleMissing", true, "1.0.1"}),
                         [](const ::testing::TestParamInfo<Damaged>& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, AModuleThatNeverReportsReadyIsSetAsideAfterTwoStarts) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("good"), "1.0.1");
  Release("1.0.2", HOTUPDATE_NEVER_READY);

  // Two starts run 1.0.2 (downloaded, then stored), and neither hears that it started well.
  for (int start = 1; start <= 2; ++start) {
    PlayerRun run = RunPlayer("unready-" + std::to_string(start));
    EXPECT_TRUE(run.exit.Exited(0)) << run.exit.Describe() << "\n" << run.output;
    EXPECT_TRUE(run.Has(PlayerRun::EntryLine("1.0.2"))) << run.output;
  }
  // The third sets it aside and runs the previous good module, and so does every start after it,
  // without downloading 1.0.2 again.
  const size_t downloadsBefore = Requests("/1.0.2/hotupdatedll");
  for (int start = 3; start <= 4; ++start) {
    PlayerRun run = RunPlayer("after-" + std::to_string(start));
    ExpectEntryOf(run, "1.0.1");
    EXPECT_FALSE(run.Has(PlayerRun::EntryLine("1.0.2"))) << run.output;
    if (start == 3) {
      EXPECT_TRUE(run.Has("starts in a row without reporting ready: set aside")) << run.output;
    }
  }
  EXPECT_EQ(Requests("/1.0.2/hotupdatedll"), downloadsBefore) << "a module set aside is not downloaded again";
  EXPECT_EQ(Md5(ReadFile(data / "hotupdatedll.good")), Md5(ServerModule("1.0.1")));
}

TEST_F(LaunchTest, AModuleThatReportsReadyAndThenCrashesIsSetAsideAndNeverBecomesTheLastGood) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("good"), "1.0.1");
  const std::string goodMd5 = Md5(ReadFile(data / "hotupdatedll.good"));
  Release("1.0.2", HOTUPDATE_CRASH_AFTER_READY);

  // Two starts run 1.0.2, which reports ready and is killed a few frames later.
  for (int start = 1; start <= 2; ++start) {
    PlayerRun run = RunPlayer("crash-" + std::to_string(start));
    EXPECT_EQ(run.exit.signal, SIGKILL) << run.exit.Describe() << "\n" << run.output;
    EXPECT_TRUE(run.Has(PlayerRun::EntryLine("1.0.2"))) << run.output;
    EXPECT_EQ(Md5(ReadFile(data / "hotupdatedll.good")), goodMd5) << "1.0.2 never becomes the last good module";
  }
  // The third start sets it aside and runs 1.0.1 from the last good copy.
  PlayerRun run = RunPlayer("after");
  ExpectEntryOf(run, "1.0.1");
  EXPECT_TRUE(run.Has("starts in a row without reporting ready: set aside")) << run.output;
  EXPECT_EQ(Md5(ReadFile(data / "hotupdatedll.good")), goodMd5);
}

TEST_F(LaunchTest, AnUpgradedPackageDropsWhatTheOlderOneDownloaded) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("old-package"), "1.0.1");
  server().Stop();

  // The app is updated from its store: a package of version 1.1.0 whose own module is the 1.0.0
  // build. The stored 1.0.1 belongs to the older package and must not hide it.
  fs::remove_all(package);
  Tool({"package", "--out", package.string(), "--platform", kPlatform, "--channel", std::to_string(kChannel),
        "--version", "1.1.0", "--module", HOTUPDATE_1_0_0, "--release-pub", (keys / "release.pub").string(),
        "--update-url", server().baseUrl()});
  PlayerRun run = RunPlayer("new-package");
  ExpectEntryOf(run, "1.0.0");
  EXPECT_TRUE(run.Has("package 1.1.0 is newer than")) << run.output;
  ExpectNoModuleStored();
  ExpectDataFolderSound();
}

}  // namespace
}  // namespace Integration
