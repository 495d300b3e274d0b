// Staged rollouts as a pure function of the install's id: the share that takes a release, how
// stable it is, what lowering it moves, the schedule; and the rollout in a release statement.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/data/Signature.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/config/Rollout.h"

namespace {

using Orvane::ReleaseStatement;
using Orvane::Rollout;

// 10,000 install ids as installs draw them: 32 random hex digits.
std::vector<std::string> Ids() {
  std::mt19937_64 random(20260101);
  std::vector<std::string> ids;
  for (int i = 0; i < 10000; ++i) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    ids.emplace_back(text);
  }
  return ids;
}

Rollout At(int32_t percent) {
  Rollout rollout;
  rollout.percent = percent;
  rollout.over = "1.0.1";
  return rollout;
}

TEST(Rollout, TheShareThatTakesAReleaseIsItsPercentageWithinOnePercent) {
  const std::vector<std::string> ids = Ids();
  for (int32_t percent : {0, 1, 10, 50, 99, 100}) {
    SCOPED_TRACE(percent);
    size_t taking = 0;
    for (const std::string& id : ids) taking += At(percent).Takes(id, "1.0.2", 0);
    EXPECT_NEAR(static_cast<double>(taking) / ids.size() * 100, percent, 1.0);
    if (percent == 0) {
      EXPECT_EQ(taking, 0u);
    }
    if (percent == 100) {
      EXPECT_EQ(taking, ids.size());
    }
  }
}

TEST(Rollout, AnInstallKeepsItsPlaceAndLoweringMovesExactlyThoseAbove) {
  const std::vector<std::string> ids = Ids();
  std::set<std::string> atTen, atFive;
  for (const std::string& id : ids) {
    // Its place depends on the id and the release alone: the same on every start.
    EXPECT_EQ(Rollout::Bucket(id, "1.0.2"), Rollout::Bucket(std::string(id), std::string("1.0.2")));
    if (At(10).Takes(id, "1.0.2", 0)) atTen.insert(id);
    if (At(5).Takes(id, "1.0.2", 0)) atFive.insert(id);
  }
  // Lowering 10 % to 5 % moves back exactly the installs whose place is from 500 to 999.
  for (const std::string& id : atFive) EXPECT_TRUE(atTen.count(id)) << id;
  size_t moved = 0;
  for (const std::string& id : atTen) {
    if (atFive.count(id)) continue;
    ++moved;
    const int32_t bucket = Rollout::Bucket(id, "1.0.2");
    EXPECT_GE(bucket, 500);
    EXPECT_LT(bucket, 1000);
  }
  EXPECT_EQ(moved, atTen.size() - atFive.size());
  // Another release draws other installs first: the same few are not every release's canaries.
  size_t both = 0;
  for (const std::string& id : atTen) both += At(10).Takes(id, "1.0.3", 0);
  EXPECT_LT(both, atTen.size() / 4);
}

TEST(Rollout, TheScheduleAdvancesWithTheClock) {
  Rollout rollout = At(1);
  rollout.schedule = {{1000, 10}, {3000, 100}};
  EXPECT_EQ(rollout.PercentAt(999), 1);
  EXPECT_EQ(rollout.PercentAt(1000), 10);
  EXPECT_EQ(rollout.PercentAt(2999), 10);
  EXPECT_EQ(rollout.PercentAt(3000), 100);
  EXPECT_EQ(rollout.Fault("1.0.2"), "");
  Rollout backwards = rollout;
  backwards.schedule = {{3000, 100}, {1000, 10}};
  EXPECT_NE(backwards.Fault("1.0.2"), "");
  EXPECT_NE(At(101).Fault("1.0.2"), "");
  EXPECT_NE(At(5).Fault("1.0.1"), "") << "a rollout over its own release";
}

TEST(ReleaseStatement, ARolloutComesWithFormatThreeNotesAndAbiWhenSet) {
  const Engine::Ed25519KeyPair keys = Engine::GenerateEd25519KeyPair();
  ReleaseStatement statement;
  statement.platform = "Android";
  statement.channel = 1;
  statement.version = "1.0.2";
  statement.manifestSha256 = std::string(64, 'a');
  statement.released = 100;
  statement.expires = 200;
  // Without them, the line is what a launcher of format 2 has always read.
  const std::string plain = statement.Signed(keys.privateKeyBase64);
  EXPECT_EQ(plain.find("notes"), std::string::npos);
  EXPECT_EQ(plain.find("rollout"), std::string::npos);
  statement.notes = "the wheel spins faster";
  statement.abi = "liborvane.so.0.1";
  statement.rollout = At(10);
  statement.rollout->schedule = {{150, 50}};
  statement.format = ReleaseStatement::FormatWithRollout;
  std::optional<ReleaseStatement> back = ReleaseStatement::Read(statement.Signed(keys.privateKeyBase64), keys.publicKeyBase64);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->notes, "the wheel spins faster");
  EXPECT_EQ(back->abi, "liborvane.so.0.1");
  ASSERT_TRUE(back->rollout);
  EXPECT_EQ(back->rollout->over, "1.0.1");
  EXPECT_EQ(back->rollout->PercentAt(160), 50);
  // A rollout in a format-2 statement (a launcher that knows none would take it whole) and a
  // format-3 one without it are refused.
  std::string why;
  statement.format = ReleaseStatement::Format;
  EXPECT_FALSE(ReleaseStatement::Read(statement.Signed(keys.privateKeyBase64), keys.publicKeyBase64, &why));
  EXPECT_EQ(why, "release statement of format 2 with a rollout");
  statement.rollout.reset();
  statement.format = ReleaseStatement::FormatWithRollout;
  EXPECT_FALSE(ReleaseStatement::Read(statement.Signed(keys.privateKeyBase64), keys.publicKeyBase64, &why));
  EXPECT_EQ(why, "release statement of format 3 names no rollout");
}

}  // namespace
