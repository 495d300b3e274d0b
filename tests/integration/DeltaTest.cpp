// Updates as deltas, the player against nginx: a fresh install takes the compressed copies, the
// next update comes as patches from the stored files (nginx sends the patches, not the files),
// and a player killed while it applies a patch starts normally next time, resuming the patch.

#include "integration/LaunchFixture.h"

#include <csignal>

#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"

namespace Integration {
namespace {

namespace Format = Orvane::ReleaseFormat;

class DeltaTest : public LaunchTest {
 public:
  void SetUp() override {
    LaunchTest::SetUp();
    releaseOptions.clear();  // the tool's own: compressed copies and patches from the last 3 releases
  }

  Orvane::PatchIndex Index(const std::string& version) const {
    std::optional<Orvane::PatchIndex> index = Orvane::PatchIndex::Read(ReadFile(VersionFolder(version) / Format::PatchIndexFile));
    if (!index) throw std::runtime_error("no patch index in " + version);
    return *index;
  }
  // The bytes of the patch to `version`'s file at `path` from the one stored in the data folder.
  uint64_t PatchSize(const std::string& version, const std::string& path) const {
    const Orvane::PatchIndex index = Index(version);
    const Orvane::PatchIndex::Row* row = index.Find(path, Md5(ReadFile(VersionFolder(version) / path)),
                                                    fs::file_size(VersionFolder(version) / path));
    if (!row) throw std::runtime_error("no row " + path);
    const Orvane::PatchIndex::Patch* patch = row->From(Md5(ReadFile(data / path)));
    if (!patch) throw std::runtime_error("no patch of " + path + " from the stored file");
    return patch->size;
  }
  // Access log lines of requests below `version`'s folder.
  std::vector<std::string> Below(const std::string& version) {
    std::vector<std::string> lines;
    for (const std::string& line : SettledAccessLog())
      if (line.find("/version/Android/" + version + "/") != std::string::npos) lines.push_back(line);
    return lines;
  }
  static uint64_t Sent(const std::string& line) { return std::stoull(line.substr(line.rfind(' ') + 1)); }
};

TEST_F(DeltaTest, AFreshInstallTakesTheCompressedCopiesAndTheNextUpdateComesAsPatches) {
  StartServer();
  Package({server().baseUrl()});
  Release("1.0.0", HOTUPDATE_1_0_0);
  Release("1.0.1", HOTUPDATE_1_0_1, {"--files", HOTUPDATE_SLOT_FILES});
  PlayerRun first = RunPlayer("first");
  ExpectEntryOf(first, "1.0.1");
  EXPECT_TRUE(first.Has("hotupdatedll: came as a compressed file, ")) << first.output;
  EXPECT_TRUE(first.Has("slotmachine: came as a compressed file, ")) << first.output;

  Release("1.0.2", HOTUPDATE_1_0_2, {"--files", HOTUPDATE_SLOT_FILES_1_0_2});
  const uint64_t modulePatch = PatchSize("1.0.2", "hotupdatedll"), contentPatch = PatchSize("1.0.2", "slotmachine");
  const size_t before = Below("1.0.2").size();
  PlayerRun update = RunPlayer("update");
  EXPECT_TRUE(update.exit.Exited(0)) << update.output;
  EXPECT_TRUE(update.Has(PlayerRun::EntryLine("1.0.2"))) << update.output;
  EXPECT_TRUE(update.Has("hotupdatedll: came as a patch, " + std::to_string(modulePatch) + " bytes")) << update.output;
  EXPECT_TRUE(update.Has("slotmachine: came as a patch, " + std::to_string(contentPatch) + " bytes")) << update.output;
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.2")));
  EXPECT_EQ(Md5(ReadFile(data / "slotmachine")), Md5(ReadFile(VersionFolder("1.0.2") / "slotmachine")));
  // What nginx sent for the update: the manifest, its statement, the index and the two patches.
  std::vector<std::string> lines = Below("1.0.2");
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
  uint64_t files = 0;
  for (const std::string& line : lines) {
    const bool document = line.find("versions.csv") != std::string::npos || line.find("/delta/index.json") != std::string::npos;
    EXPECT_TRUE(document || line.find(".patch ") != std::string::npos) << "asked for more than the patches: " << line;
    if (!document) files += Sent(line);
  }
  EXPECT_EQ(files, modulePatch + contentPatch);
  EXPECT_LT(modulePatch * 4, fs::file_size(VersionFolder("1.0.2") / "hotupdatedll")) << "a small code change, a small patch";
  ExpectDataFolderSound();
}

TEST_F(DeltaTest, APlayerKilledWhileItAppliesAPatchStartsNormallyAndResumesIt) {
  // The patch is sent slowly while a flag file exists, so the player can be killed in the middle:
  // at 1, 8 or 64 KiB/s, whichever has it take 8 s or more (its size depends on the build).
  const std::vector<int> rates{64, 8, 1};  // KiB/s
  std::string rules = "    location ~ \\.patch$ {\n";
  for (int rate : rates)
    rules += "      if (-f " + (work / "flags" / ("slow-" + std::to_string(rate))).string() + ") { set $limit_rate " +
             std::to_string(rate) + "k; }\n";
  StartServer(rules + "    }\n");
  Package({server().baseUrl()});
  // The same padding on both modules: a patch of the code alone, applied to 4 MiB.
  Release("1.0.1", PaddedModule(HOTUPDATE_1_0_1, 4u << 20, work / "inputs" / "HotUpdate-1.0.1-padded.so", 7).string());
  PlayerRun first = RunPlayer("first");
  ExpectEntryOf(first, "1.0.1");
  Release("1.0.2", PaddedModule(HOTUPDATE_1_0_2, 4u << 20, work / "inputs" / "HotUpdate-1.0.2-padded.so", 7).string());
  const uint64_t patchSize = PatchSize("1.0.2", "hotupdatedll");
  ASSERT_GT(patchSize, 4096u) << "the patch is too small to be caught in the middle";
  int rate = rates.back();
  for (int r : rates)
    if (patchSize >= 8u * 1024u * static_cast<uint64_t>(r)) {
      rate = r;
      break;
    }
  const fs::path slow = work / "flags" / ("slow-" + std::to_string(rate));
  WriteFile(slow, "");

  std::unique_ptr<ChildProcess> player = StartPlayer("killed");
  // The player shows the patch's progress as it arrives, a line at each tenth: killed at the
  // second.
  const std::string seen = WaitForOutput(*player, work / "player-killed.log", "orvane-player: module download 2");
  ChildProcess::Exit killed = player->Kill();
  ASSERT_FALSE(seen.empty()) << "the player showed no progress of the patch\n" << player->output();
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1"))) << "the stored module is still 1.0.1's";
  const fs::path part =
      data / ("hotupdatedll." + Md5(ServerModule("1.0.1")) + "-" + Md5(ServerModule("1.0.2")) + ".patch.part");
  ASSERT_TRUE(fs::exists(part)) << "nothing of the patch kept";
  const uintmax_t kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, patchSize);
  bool leftover = false;
  for (const auto& entry : fs::directory_iterator(data))
    leftover |= entry.path().filename().string().starts_with("hotupdatedll.tmp-");
  EXPECT_TRUE(leftover) << "the kill leaves the file the patch was being applied into";

  fs::remove(slow);
  PlayerRun after = RunPlayer("after-kill");
  EXPECT_TRUE(after.exit.Exited(0)) << after.output;
  EXPECT_TRUE(after.Has(PlayerRun::EntryLine("1.0.2"))) << after.output;
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.2")));
  EXPECT_TRUE(after.Has("hotupdatedll: resuming the patch after " + std::to_string(kept) + " of " +
                        std::to_string(patchSize) + " bytes"))
      << after.output;
  EXPECT_TRUE(after.Has("hotupdatedll: came as a patch, " + std::to_string(patchSize - kept) + " bytes")) << after.output;
  ExpectDataFolderSound();  // the killed apply's file is gone, and so is the part
  EXPECT_FALSE(fs::exists(part));
}

}  // namespace
}  // namespace Integration
