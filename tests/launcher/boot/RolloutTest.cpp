// Staged rollouts as an install meets them: inside, it takes the release; outside, it takes the
// release the rollout rolls out over, even older than the newest it took, and a move back is
// recorded with its cause; a schedule advances on the device's clock; promoted, the release is
// taken again.
#include <gtest/gtest.h>

#include <functional>

#include "BootFixture.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/config/Rollout.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;
using Orvane::ReleaseStatement;
using Orvane::Rollout;

namespace {

// An install id whose place in 1.0.2's rollout is below `below` (of 10,000) and at least `from`.
std::string IdPlaced(int32_t from, int32_t below) {
  for (int i = 0;; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    const int32_t bucket = Rollout::Bucket(id, "1.0.2");
    if (bucket >= from && bucket < below) return id;
  }
}

class RolloutTest : public LaunchFixture {
 protected:
  // 1.0.1 and 1.0.2 on the server, each with its own module; 1.0.2 is the channel's newest.
  void SetUpReleases() {
    StandardSetUp();
    server.Put("version.txt", R"([{"channel":5,"version":"1.0.2"},{"channel":5,"version":"1.0.1"}])");
    old_ = Manifest("1.0.1", {{"hotupdatedll", bundle101_, "1.0.1"}});
    new_ = Manifest("1.0.2", {{"hotupdatedll", bundle102_, "1.0.2"}});
    server.Put("1.0.1/versions.csv", old_);
    server.Put("1.0.1/versions.csv.sig",
               BootTest::Statement("1.0.1", old_, [](ReleaseStatement& s) { s.released = BootTest::Now() - 7200; }));
    server.Put("1.0.1/hotupdatedll", bundle101_);
    server.Put("1.0.2/versions.csv", new_);
    server.Put("1.0.2/hotupdatedll", bundle102_);
  }
  // 1.0.2's statement rolled out over 1.0.1 as `edit` sets it (no rollout: promoted).
  void State102(const std::function<void(Rollout&)>& edit) {
    server.Put("1.0.2/versions.csv.sig", BootTest::Statement("1.0.2", new_, [edit](ReleaseStatement& s) {
                 s.released = BootTest::Now() - 3600;
                 if (!edit) return;
                 Rollout rollout;
                 rollout.over = "1.0.1";
                 edit(rollout);
                 s.rollout = rollout;
                 s.format = ReleaseStatement::FormatWithRollout;
               }));
  }
  void Place(const std::string& id) { TestSupport::WriteFile(data + "/install-id", id + "\n"); }
  // One start: the release taken (the module that ran tells).
  std::string Start() {
    Restart();
    launcher_ = Launch();
    EXPECT_TRUE(WaitForHandOver());
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    const std::string image = HandedImage();
    return image == image101_ ? "1.0.1" : image == image102_ ? "1.0.2" : image == localImage ? "package" : "?";
  }
  std::string LastSummary() { return Summaries().empty() ? "" : Summaries().back().message; }

  std::string image101_ = "module of 1.0.1", image102_ = "module of 1.0.2";
  std::string bundle101_ = BootTest::Bundle("HotUpdate.dll", image101_), bundle102_ = BootTest::Bundle("HotUpdate.dll", image102_);
  std::string old_, new_;
  LoadHotDataDll* launcher_ = nullptr;
};

TEST_F(RolloutTest, InsideTakesItOutsideKeepsTheReleaseItRollsOutOver) {
  SetUpReleases();
  const std::string early = IdPlaced(0, 100), late = IdPlaced(5000, 10000);
  State102([](Rollout& r) { r.percent = 1; });
  Place(late);
  EXPECT_EQ(Start(), "1.0.1") << "outside the 1 %";
  EXPECT_EQ(launcher_->latestVersion, "1.0.1");
  EXPECT_NE(LastSummary().find("took 1.0.1 (outside the rollout of 1.0.2 at 1 %)"), std::string::npos) << LastSummary();
  EXPECT_TRUE(Orvane::LaunchState::Load().events.empty()) << "it never had 1.0.2: no rollback";
  EXPECT_EQ(server.Count("1.0.2/hotupdatedll"), 0u);

  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  Place(early);
  EXPECT_EQ(Start(), "1.0.2") << "inside the 1 %";
  EXPECT_NE(LastSummary().find("took 1.0.2 (inside the rollout of 1.0.2 at 1 %)"), std::string::npos) << LastSummary();
  // The id was drawn once and kept: the same place on the next start.
  EXPECT_EQ(Start(), "1.0.2");
}

TEST_F(RolloutTest, LoweredOrHaltedTheInstallsAboveGoBackAndTheRecordSaysWhy) {
  SetUpReleases();
  Place(IdPlaced(500, 1000));  // inside at 10 %, outside at 5 %
  State102([](Rollout& r) { r.percent = 10; });
  ASSERT_EQ(Start(), "1.0.2");

  State102([](Rollout& r) { r.percent = 5; });
  EXPECT_EQ(Start(), "1.0.1") << "lowered to 5 %: back to 1.0.1, older than the newest taken";
  const Orvane::LaunchState state = Orvane::LaunchState::Load();
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(state.events[0].kind, "rollback");
  EXPECT_EQ(state.events[0].version, "1.0.2");
  EXPECT_EQ(state.events[0].cause, "this install is outside the rollout of 1.0.2 at 5 %: back to 1.0.1");
  ASSERT_EQ(launcher_->launchEvents.size(), 1u) << "published to the module";
  EXPECT_EQ(launcher_->launchEvents[0].kind, "rollback");
  EXPECT_EQ(Start(), "1.0.1");
  EXPECT_EQ(Orvane::LaunchState::Load().events.size(), 1u) << "recorded once";

  // Without a rollout naming it, 1.0.1 is older than the newest taken and refused.
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  Start();
  EXPECT_NE(LastSummary().find("before the newest release taken (1.0.2"), std::string::npos) << LastSummary();

  // Promoted (a statement without a rollout), 1.0.2 is taken again.
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.2"},{"channel":5,"version":"1.0.1"}])");
  State102({});
  EXPECT_EQ(Start(), "1.0.2");
}

TEST_F(RolloutTest, AScheduleAdvancesWithoutAnyonePublishingAgain) {
  SetUpReleases();
  Place(IdPlaced(5000, 10000));
  const int64_t now = BootTest::Now();
  State102([now](Rollout& r) {
    r.percent = 1;
    r.schedule = {{now - 60, 10}, {now + 86400, 100}};
  });
  EXPECT_EQ(Start(), "1.0.1") << "at 10 % for now";
  State102([now](Rollout& r) {
    r.percent = 1;
    r.schedule = {{now - 7200, 10}, {now - 60, 100}};
  });
  EXPECT_EQ(Start(), "1.0.2") << "its last step came";
}

}  // namespace
