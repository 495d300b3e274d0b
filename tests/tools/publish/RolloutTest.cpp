// Staged rollouts, halts and promotions on the publishing side, and what release puts into a
// statement besides: notes and the SDK library the module links; list shows it all.

#include <nlohmann/json.hpp>

#include "engine/data/Digest.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/version/GloablVersionTool.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using Orvane::ReleaseStatement;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

class PublishRolloutTest : public PublishFixture {
 protected:
  void SetUp() override {
    PublishFixture::SetUp();
    WriteFile(dir / "moduleA.so", FakeModule("module A"));
    WriteFile(dir / "moduleB.so", FakeModule("module B"));
    // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with half a server.
    ASSERT_EQ(Release("1.0.0", 1, "moduleA.so").exitCode, 0);
    ASSERT_EQ(Release("1.0.1", 1, "moduleB.so", {"--notes", "a faster wheel"}).exitCode, 0);
  }
  // Appends the options shared by the publishing commands, so a test spells out only what differs.
  // The vector is taken by value, which lets the refusal table pass its const rows. `verify` and
  // `list` take the server as a plain argument and go through Run directly.
  ToolRun Command(std::vector<std::string> args) {
    args.insert(args.end(), {"--server", "server", "--platform", "Android", "--key", "keys/release.key"});
    return Run(args);
  }
  // Reads the statement from disk on every call, so a value kept from an earlier call is a
  // snapshot to compare with. It throws because ASSERT macros work only in functions returning
  // void; GoogleTest reports the exception as a failure of the test.
  ReleaseStatement Statement(const std::string& version) {
    std::optional<ReleaseStatement> s = ReleaseStatement::Read(ReadFile(platformDir() / version / "versions.csv.sig"), publicKey);
    if (!s) throw std::runtime_error("no good statement for " + version);
    return *s;
  }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

TEST_F(PublishRolloutTest, RolloutHaltAndPromoteReSignOnlyTheStatement) {
  const std::string manifest = ReadFile(platformDir() / "1.0.1/versions.csv");
  const std::string module = ReadFile(platformDir() / "1.0.1/hotupdatedll");
  const ReleaseStatement before = Statement("1.0.1");
  EXPECT_EQ(before.notes, "a faster wheel");

  // 5 % at once, 50 % after one day and 100 % after three.
  ToolRun rollout = Command({"rollout", "1.0.1", "--percent", "5", "--at", "1d:50", "--at", "3d:100"});
  ASSERT_EQ(rollout.exitCode, 0) << rollout.output;
  ReleaseStatement rolled = Statement("1.0.1");
  EXPECT_EQ(rolled.format, ReleaseStatement::FormatWithRollout);
  ASSERT_TRUE(rolled.rollout);
  EXPECT_EQ(rolled.rollout->percent, 5);
  EXPECT_EQ(rolled.rollout->over, "1.0.0") << "the channel's release before it";
  ASSERT_EQ(rolled.rollout->schedule.size(), 2u);
  // The tool read the clock some time before the test does, so the step may lie up to 120 seconds
  // away from now plus 86400, one day.
  EXPECT_NEAR(static_cast<double>(rolled.rollout->schedule[0].at), static_cast<double>(Now() + 86400), 120);
  EXPECT_EQ(rolled.rollout->schedule[1].percent, 100);
  EXPECT_EQ(rolled.released, before.released) << "the release time stays: it orders releases";
  EXPECT_EQ(rolled.notes, before.notes);
  EXPECT_EQ(ReadFile(platformDir() / "1.0.1/versions.csv"), manifest);
  EXPECT_EQ(ReadFile(platformDir() / "1.0.1/hotupdatedll"), module);

  ASSERT_EQ(Command({"halt", "1.0.1"}).exitCode, 0);
  ReleaseStatement halted = Statement("1.0.1");
  ASSERT_TRUE(halted.rollout);
  // Ten days lies past both steps, at one and three days. Had the schedule outlived the halt, this
  // would give 100 instead of 0.
  EXPECT_EQ(halted.rollout->PercentAt(Now() + 10 * 86400), 0) << "halted for good: no step to come";
  EXPECT_EQ(halted.rollout->over, "1.0.0");

  ASSERT_EQ(Command({"promote", "1.0.1"}).exitCode, 0);
  ReleaseStatement promoted = Statement("1.0.1");
  EXPECT_EQ(promoted.format, ReleaseStatement::Format);
  EXPECT_FALSE(promoted.rollout);
  EXPECT_EQ(promoted.released, before.released);

  // Arguments paired with a piece of the message they must produce. The first row counts on the
  // promotion just above having ended the rollout, so the table has to come after it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"promote", "1.0.1"}, "not in a staged rollout"},
      {{"rollout", "1.0.9", "--percent", "5"}, "rollout 1.0.9: not in "},
      {{"rollout", "1.0.1", "--percent", "5", "--over", "0.9.0"}, "--over 0.9.0: not in version.txt"},
      {{"rollout", "1.0.1", "--percent", "5", "--at", "tomorrow:10"}, "--at \"tomorrow:10\": give DURATION:PERCENT"},
      {{"rollout", "1.0.1", "--percent", "5", "--at", "1d:150"}, "a rollout step of 150 % is not 0 to 100"},
      {{"rollout", "1.0.0", "--percent", "5"}, "1.0.0: channel 1 has no earlier release"},
      {{"rollout", "1.0.1", "--percent", "101"}, "--percent"},
  };
  for (const auto& [args, expected] : refused) {
    ToolRun run = Command(args);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  }
  // None of the refused commands may have touched the statement. Signing the promoted one again
  // must give the file's exact bytes, which holds only while the same statement and key yield the
  // same signature.
  EXPECT_EQ(ReadFile(platformDir() / "1.0.1/versions.csv.sig"), promoted.Signed(KeyOf(dir / "keys/release.key")));
}

TEST_F(PublishRolloutTest, PromoteAsPublishesTheContentAsANewVersionWithoutCopyingIt) {
  WriteFile(dir / "content/a.txt", "alpha");
  // No `--over` is given, so the release has to pick 1.0.1, the latest on channel 1, by itself.
  ASSERT_EQ(Release("1.0.2", 1, "moduleA.so", {"--files", "content", "--rollout", "10"}).exitCode, 0);
  EXPECT_EQ(Statement("1.0.2").rollout->over, "1.0.1");

  ToolRun promote = Command({"promote", "1.0.2", "--as", "2.0.0", "--channel", "2", "--notes", "stable"});
  ASSERT_EQ(promote.exitCode, 0) << promote.output;
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(platformDir() / "2.0.0")) entries.push_back(e.path().filename().string());
  // directory_iterator gives entries in no specified order.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"versions.csv", "versions.csv.sig"})) << "the files stay where they lie";
  auto from = Orvane::GloablVersionTool::ToRemoteVersionInfo(ReadFile(platformDir() / "1.0.2/versions.csv"));
  auto to = Orvane::GloablVersionTool::ToRemoteVersionInfo(ReadFile(platformDir() / "2.0.0/versions.csv"));
  ASSERT_TRUE(from && to);
  EXPECT_EQ(to->version, "2.0.0");
  ASSERT_EQ(to->infoList.size(), from->infoList.size());
  for (size_t i = 0; i < to->infoList.size(); ++i) {
    EXPECT_EQ(to->infoList[i]->path, from->infoList[i]->path);
    EXPECT_EQ(to->infoList[i]->md5, from->infoList[i]->md5);
    // The manifest now calls itself 2.0.0, but its entries keep the versions they had under 1.0.2.
    // That is how 2.0.0 can do without files of its own.
    EXPECT_EQ(to->infoList[i]->version, from->infoList[i]->version) << "the folder that holds the file";
  }
  const ReleaseStatement statement = Statement("2.0.0");
  EXPECT_EQ(statement.channel, 2);
  EXPECT_EQ(statement.notes, "stable");
  EXPECT_FALSE(statement.rollout);
  // The comparison is strict: equal times would fail, even for two commands run within the same
  // second.
  EXPECT_GT(statement.released, Statement("1.0.2").released);
  EXPECT_TRUE(statement.Covers(ReadFile(platformDir() / "2.0.0/versions.csv")));
  // rfind with position 0 matches only at the start, so this checks that the new version comes
  // first in the list.
  EXPECT_EQ(ReadFile(platformDir() / "version.txt").rfind(R"([{"channel":2,"version":"2.0.0"})", 0), 0u);
  ToolRun verify = Run({"verify", "server", "--release-pub", "keys/release.pub"});
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  EXPECT_NE(Command({"promote", "1.0.0", "--as", "2.0.0"}).exitCode, 0) << "a published version";
}

TEST_F(PublishRolloutTest, TheStatementNamesTheSdkLibraryTheModuleLinks) {
  // This test program links liborvane.so as a module does, and is a shared object of the same
  // machine (a position-independent executable): a module as far as release can tell.
  fs::copy_file("/proc/self/exe", dir / "linked.so");
  ToolRun linked = Release("1.0.2", 1, "linked.so");
  ASSERT_EQ(linked.exitCode, 0) << linked.output;
  EXPECT_EQ(Statement("1.0.2").abi.rfind("liborvane.so.", 0), 0u) << Statement("1.0.2").abi;
  // The module of 1.0.1 came from FakeModule and links no SDK library, which leaves the field
  // empty.
  EXPECT_EQ(Statement("1.0.1").abi, "");
  // Only the message is checked here, not the exit code.
  ToolRun unlinked = Release("1.0.3", 1, "moduleA.so");
  EXPECT_NE(unlinked.output.find("--module moduleA.so links no liborvane.so"), std::string::npos) << unlinked.output;
}

TEST_F(PublishRolloutTest, ListShowsVersionsChannelsRolloutsAndDates) {
  ASSERT_EQ(Command({"rollout", "1.0.1", "--percent", "5", "--at", "1d:50"}).exitCode, 0);
  ToolRun list = Run({"list", "server"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("Android\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("1.0.1        channel 1    offered "), std::string::npos) << list.output;
  // The text stops after the first two digits of the year, so the match doesn't depend on the day
  // the test runs.
  EXPECT_NE(list.output.find("; rollout at 5 % over 1.0.0, 50 % from 20"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("; notes: a faster wheel"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find(" UTC"), std::string::npos) << list.output;
  ToolRun json = Run({"list", "server", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.output;
  // With the last argument false, bad input gives a discarded value instead of an exception, and
  // the next line can show the output that failed to parse.
  const nlohmann::json document = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << json.output;
  const nlohmann::json& versions = document["platforms"][0]["versions"];
  // Guards the indexing below, which expects the newest version first.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0]["version"], "1.0.1");
  EXPECT_EQ(versions[0]["rollout"]["percentNow"], 5);
  // 1.0.0 counts as not offered although 1.0.1 is still at 5 % over it.
  EXPECT_EQ(versions[1]["offered"], false);
  EXPECT_EQ(versions[1]["released"]["seconds"].get<int64_t>(), Statement("1.0.0").released);
}

}  // namespace
}  // namespace PublishTest
