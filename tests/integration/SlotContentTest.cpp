// HotUpdate 1.0.1's slot machine bundle, a content file of its release: downloaded and checked
// against the signed manifest row, stored and recorded in the local manifest, then used offline
// from storage; a download that does not match its row is refused and not stored.

#include "integration/LaunchFixture.h"

namespace Integration {
namespace {

constexpr const char* Bundle = "slotmachine";

class SlotContentTest : public LaunchTest {
 protected:
  void PublishWithBundle() {
    StartServer();
    Package({server().baseUrl()});
    Release("1.0.0", HOTUPDATE_1_0_0);
    Release("1.0.1", HOTUPDATE_1_0_1, {"--files", HOTUPDATE_SLOT_FILES});
  }
  // The module quits after a round's frames; at 240 frames a second they take about a second.
  PlayerRun Play(const std::string& name) {
    std::vector<std::string> args{ORVANE_PLAYER, "--package", package.string(), "--data", data.string(),
                                  "--platform", kPlatform, "--fps", "240", "--seconds", "30"};
    ChildProcess player(args, work / ("player-" + name + ".log"));
    PlayerRun run;
    run.exit = player.Wait(kWatchdog);
    run.output = player.output();
    return run;
  }
};

TEST_F(SlotContentTest, DownloadsStoresAndRecordsTheBundleThenUsesTheStoredOneOffline) {
  PublishWithBundle();
  const std::string published = ReadFile(VersionFolder("1.0.1") / Bundle);

  PlayerRun online = Play("online");
  EXPECT_TRUE(online.exit.Exited(0)) << online.exit.Describe() << online.output;
  EXPECT_TRUE(online.Has("slot machine: downloaded slotmachine")) << online.output;
  EXPECT_TRUE(online.Has("slot machine: built")) << online.output;
  ASSERT_TRUE(fs::exists(data / Bundle)) << online.output;
  EXPECT_EQ(ReadFile(data / Bundle), published);
  EXPECT_EQ(fs::status(data / Bundle).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "what the app keeps is owner-only";
  std::optional<ManifestRow> row = FindRow(ReadFile(data / "versions.csv"), Bundle);
  ASSERT_TRUE(row) << ReadFile(data / "versions.csv");
  EXPECT_EQ(row->md5, Engine::Digest::Md5Hex(std::string_view(published)));

  nginx.reset();  // offline
  PlayerRun offline = Play("offline");
  EXPECT_TRUE(offline.exit.Exited(0)) << offline.exit.Describe() << offline.output;
  EXPECT_FALSE(offline.Has("slot machine: downloaded")) << offline.output;
  EXPECT_TRUE(offline.Has("slot machine: built")) << offline.output;
}

TEST_F(SlotContentTest, RefusesADownloadThatDoesNotMatchItsRow) {
  PublishWithBundle();
  // The same size, other bytes: the signed manifest still names the original's MD5.
  std::string tampered = ReadFile(VersionFolder("1.0.1") / Bundle);
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x5a);
  WriteFile(VersionFolder("1.0.1") / Bundle, tampered);

  PlayerRun run = Play("tampered");
  EXPECT_TRUE(run.exit.Exited(0)) << run.exit.Describe() << run.output;  // the module still runs
  EXPECT_TRUE(run.Has("slot machine: slotmachine from ")) << run.output;
  EXPECT_TRUE(run.Has("do not match the manifest row")) << run.output;
  EXPECT_FALSE(run.Has("slot machine: built")) << run.output;
  EXPECT_FALSE(fs::exists(data / Bundle));
  EXPECT_FALSE(FindRow(ReadFile(data / "versions.csv"), Bundle));
}

}  // namespace
}  // namespace Integration
