// The key hierarchy on the publishing side: key files of three roles, the key lists keys init |
// rotate | revoke write (read back with the launcher's own check), the timestamp refresh signs,
// release and package under a key list, and verify --root-pub / --json.

#include <nlohmann/json.hpp>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/KeyList.h"
#include "launcher/config/TimestampStatement.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using Orvane::KeyList;
using Orvane::TimestampStatement;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Adds root and timestamp keys, a second release key and a module to the fixture's release key,
// which is all a server with key lists needs. Init writes list 1, and the tests then change the
// lists through the tool. Taken and Timestamp read the results with the launcher's own classes, so
// what the tool writes is judged by the code that has to accept it.
class PublishKeysTest : public PublishFixture {
 protected:
  void SetUp() override {
    PublishFixture::SetUp();
    // The files are named after their role, so these pairs fit beside release.key and release.pub
    // in keys/ without --force.
    for (const char* role : {"root", "timestamp"}) ASSERT_EQ(Run({"keygen", "--out", "keys", "--role", role}).exitCode, 0);
    ASSERT_EQ(Run({"keygen", "--out", "keys2"}).exitCode, 0);  // a second release key
    WriteFile(dir / "module.so", FakeModule("module"));
  }
  // Returns the run unchecked, because one test expects a second call to fail.
  ToolRun Init(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"keys", "init", "--server", "server", "--root-key", "keys/root.key", "--release-pub",
                                  "keys/release.pub", "--timestamp-pub", "keys/timestamp.pub"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  std::string ListText(int n) { return ReadFile(dir / ("server/version/keys/" + std::to_string(n) + ".json")); }
  // Key list n as the launcher takes it after the lists before it, from the root keys/root.pub.
  std::optional<KeyList> Taken(int n) {
    // Trust starts from the root key alone and moves on list by list: Taken(3) checks list 1
    // against the pinned root, list 2 against list 1 and list 3 against list 2. A list cannot be
    // checked without those before it.
    KeyList list = KeyList::Pinned(KeyOf(dir / "keys/root.pub"));
    for (int i = 1; i <= n; ++i) {
      std::string why;
      std::optional<KeyList> next = KeyList::ReadAfter(list, ListText(i), &why);
      if (!next) {
        // Records which list failed and why, then returns nothing; an ASSERT would not compile in
        // a function that returns a value. Callers stop with their own ASSERT_TRUE.
        ADD_FAILURE() << "key list " << i << ": " << why;
        return std::nullopt;
      }
      list = *next;
    }
    return list;
  }
  // Reads the statement with the key in keys/timestamp.pub, so one signed by another timestamp key
  // is not taken.
  std::optional<TimestampStatement> Timestamp(const std::string& platform) {
    return TimestampStatement::Read(ReadFile(dir / ("server/version/" + platform + "/timestamp.json")),
                                    KeyOf(dir / "keys/timestamp.pub"));
  }
};

TEST_F(PublishKeysTest, KeyFilesOfEachRoleSayTheirKindAndReadersTakeOnlyTheirs) {
  EXPECT_EQ(ReadFile(dir / "keys/root.key").rfind("# orvane root private key (Ed25519): keep it offline", 0), 0u);
  EXPECT_EQ(ReadFile(dir / "keys/timestamp.pub").rfind("# orvane timestamp public key (Ed25519)", 0), 0u);
  // --print-pub gives back the public key file of a private key, whatever its role.
  for (const char* role : {"root", "release", "timestamp"}) {
    ToolRun printed = Run({"keygen", "--print-pub", std::string("keys/") + role + ".key"});
    EXPECT_EQ(printed.exitCode, 0) << printed.output;
    // The printed text equals the whole .pub file, kind line included, so it can be saved and used
    // as that file.
    EXPECT_EQ(printed.output, ReadFile(dir / (std::string("keys/") + role + ".pub"))) << role;
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"package", "--out", "package", "--platform", "Android", "--channel", "1", "--version", "1.0.0", "--module",
        "module.so", "--update-url", "http://127.0.0.1:8080/u", "--release-pub", "keys/root.pub"},
       "orvane-publish: --release-pub keys/root.pub is the root public key: give the release public key, release.pub"},
      {{"package", "--out", "package", "--platform", "Android", "--channel", "1", "--version", "1.0.0", "--module",
        "module.so", "--update-url", "http://127.0.0.1:8080/u", "--root-pub", "keys/root.key"},
       "orvane-publish: --root-pub keys/root.key is the root private key: give the root public key, root.pub"},
      {{"keys", "init", "--server", "server", "--root-key", "keys/release.key", "--release-pub", "keys/release.pub",
        "--timestamp-pub", "keys/timestamp.pub"},
       "orvane-publish: --root-key keys/release.key is the release private key: give the root private key, root.key"},
      {{"refresh", "--server", "server", "--timestamp-key", "keys/timestamp.pub"},
       "orvane-publish: --timestamp-key keys/timestamp.pub is the timestamp public key: give the timestamp private key"},
      {{"keygen", "--print-pub", "keys/root.pub"}, "orvane-publish: --print-pub keys/root.pub is a public key"},
  };
  for (const auto& [args, expected] : cases) {
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Just the start is compared, since some expected texts stop before the end of the message.
    EXPECT_EQ(run.output.substr(0, expected.size()), expected) << run.output;
  }
  // One of the cases was a keys init with the wrong kind of root key; it must not have started the
  // lists.
  EXPECT_FALSE(fs::exists(dir / "server/version/keys"));
}

// Walks one server through four key lists: the first, a release key overlap, a revocation and a
// new root. Every step builds on the number before it, so the steps cannot be reordered.
TEST_F(PublishKeysTest, EachKeyListFollowsTheOneBeforeAsTheLauncherChecksIt) {
  ToolRun init = Init();
  ASSERT_EQ(init.exitCode, 0) << init.output;
  std::optional<KeyList> first = Taken(1);
  ASSERT_TRUE(first);
  // Whole vectors are compared, so an extra key in the list would fail as well as a missing one.
  EXPECT_EQ(first->rootKeys, std::vector<std::string>{KeyOf(dir / "keys/root.pub")});
  EXPECT_EQ(first->releaseKeys, std::vector<std::string>{publicKey});
  EXPECT_EQ(first->timestampKey, KeyOf(dir / "keys/timestamp.pub"));
  EXPECT_NE(Init().exitCode, 0) << "a second first list";

  // Rotation with an overlap: both release keys, then the old one revoked.
  ToolRun rotate = Run({"keys", "rotate", "--server", "server", "--root-key", "keys/root.key", "--release-pub",
                        "keys/release.pub", "--release-pub", "keys2/release.pub"});
  ASSERT_EQ(rotate.exitCode, 0) << rotate.output;
  std::optional<KeyList> second = Taken(2);
  ASSERT_TRUE(second);
  // During the overlap both keys count, so releases signed with either can be accepted until the
  // old key is revoked in list 3.
  EXPECT_EQ(second->releaseKeys.size(), 2u);
  ToolRun revoke = Run({"keys", "revoke", "--server", "server", "--root-key", "keys/root.key", "--key", "keys/release.pub"});
  ASSERT_EQ(revoke.exitCode, 0) << revoke.output;
  std::optional<KeyList> third = Taken(3);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->releaseKeys, std::vector<std::string>{KeyOf(dir / "keys2/release.pub")});

  // The root itself moves on: the next list is signed by the old root and the new one.
  ASSERT_EQ(Run({"keygen", "--out", "root2", "--role", "root"}).exitCode, 0);
  const std::vector<std::string> toNewRoot{"keys", "rotate", "--server", "server", "--root-key", "keys/root.key",
                                           "--root-pub", "root2/root.pub"};
  ToolRun unsigned_ = Run(toNewRoot);
  // List 4 would name root2 as its root key but carries a signature of the old root alone. A new
  // root has to sign as well, which proves that its private key is at hand before the lists depend
  // on it.
  EXPECT_EQ(unsigned_.exitCode, 1);
  EXPECT_NE(unsigned_.output.find("key list 4 is signed by 0 of its own root keys, which needs 1"), std::string::npos)
      << unsigned_.output;
  std::vector<std::string> bothSign = toNewRoot;
  // --root-key may be repeated; each key given adds its signature, so the list now satisfies both
  // the old root and the new one.
  bothSign.insert(bothSign.end(), {"--root-key", "root2/root.key"});
  ASSERT_EQ(Run(bothSign).exitCode, 0);
  ASSERT_TRUE(Taken(4));
  // Taken still starts from keys/root.pub, so a launcher that pinned the old root arrives at the
  // new one by way of the lists.
  EXPECT_EQ(Taken(4)->rootKeys, std::vector<std::string>{KeyOf(dir / "root2/root.pub")});

  // What would leave a list unusable is refused, and nothing is written.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"keys", "revoke", "--server", "server", "--root-key", "root2/root.key", "--key", "keys2/release.pub"},
       "the list would name no release key: give --release-pub with the new one"},
      {{"keys", "revoke", "--server", "server", "--root-key", "root2/root.key", "--key", "keys/timestamp.pub"},
       "the timestamp key is replaced, not left out: give --timestamp-pub"},
      {{"keys", "revoke", "--server", "server", "--root-key", "root2/root.key", "--key", "keys/release.pub"},
       "key list 4 does not name it"},
      {{"keys", "rotate", "--server", "server", "--root-key", "keys/root.key"},
       "key list 5 is signed by 0 of the root keys of key list 4, which needs 1"},
      {{"keys", "rotate", "--server", "server", "--root-key", "root2/root.key", "--release-threshold", "2"},
       "--release-threshold 2: the list names 1 release key(s)"},
  };
  // Each case works on top of list 4, so any that got through would become list 5. In the fourth
  // case the old root signs, which list 4 no longer names, hence the count of 0.
  for (const auto& [args, expected] : refused) {
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  }
  // One check after the loop is enough, because all the cases would write this same file.
  EXPECT_FALSE(fs::exists(dir / "server/version/keys/5.json"));
}

// Follows a platform from a release without a timestamp to a sound one, then to a stale one and
// back through refresh. It shows that publishing and signing the timestamp are separate steps,
// which different keys may carry out.
TEST_F(PublishKeysTest, ReleasesUnderAKeyListAndTheirTimestamps) {
  ASSERT_EQ(Init().exitCode, 0);
  // A release key the list does not name is refused; one it names publishes.
  ToolRun stranger = Release("1.0.0", 1, "module.so", {"--key", "keys2/release.key"});
  // (--key given twice: the list needs one, so the stranger among them is named.)
  EXPECT_EQ(stranger.exitCode, 1) << stranger.output;
  // The message names the key that does not belong, not the good one the fixture gives along with
  // it.
  EXPECT_NE(stranger.output.find("--key keys2/release.key: not a release key of key list 1"), std::string::npos)
      << stranger.output;
  // The same version as the refused attempt: that one left nothing behind that would bar 1.0.0.
  ToolRun noted = Release("1.0.0", 1, "module.so");
  ASSERT_EQ(noted.exitCode, 0) << noted.output;
  EXPECT_NE(noted.output.find("see this once orvane-publish refresh signs Android's timestamp again"), std::string::npos)
      << noted.output;
  // Without a timestamp key the release goes through but writes no timestamp; the note in the
  // output says that refresh is still to be run.
  EXPECT_FALSE(fs::exists(platformDir() / "timestamp.json"));
  ASSERT_EQ(Release("1.0.1", 1, "module.so", {"--timestamp-key", "keys/timestamp.key"}).exitCode, 0);
  std::optional<TimestampStatement> timestamp = Timestamp("Android");
  ASSERT_TRUE(timestamp);
  EXPECT_EQ(timestamp->keyList, 1);
  EXPECT_EQ(timestamp->platform, "Android");
  const std::string listText = ReadFile(platformDir() / "version.txt");
  // The hash is over the exact bytes of version.txt, so any later release that rewrites the list
  // makes this timestamp outdated.
  EXPECT_EQ(timestamp->versionListSha256, Engine::Digest::Sha256Hex(listText));
  // The timestamp also carries the list's content. Both sides go through ToJson, so the layout of
  // the file on the server plays no part in the comparison.
  EXPECT_EQ(Engine::ToJson(timestamp->versionList), Engine::ToJson(*Engine::FromJson<std::vector<ChannelVersion>>(listText)));
  // 1.0.0 was published without a timestamp, yet the one signed with 1.0.1 covers it too: a
  // timestamp speaks for the platform's releases, not just for the newest.
  for (const char* version : {"1.0.0", "1.0.1"})
    EXPECT_EQ(timestamp->StatementSha256(version),
              Engine::Digest::Sha256Hex(ReadFile(platformDir() / version / "versions.csv.sig")))
        << version;
  // The statement has to last at least 86400 seconds, one day, from its issue.
  EXPECT_GE(timestamp->expires - timestamp->issued, 24 * 3600);

  // verify under the root: sound; a release published since the timestamp is named.
  ToolRun sound = Run({"verify", "server", "--root-pub", "keys/root.pub"});
  EXPECT_EQ(sound.exitCode, 0) << sound.output;
  // Published without --timestamp-key, so version.txt changes while the timestamp still holds the
  // hash of the list before.
  ASSERT_EQ(Release("1.0.2", 1, "module.so").exitCode, 0);
  ToolRun stale = Run({"verify", "server", "--root-pub", "keys/root.pub", "--json"});
  EXPECT_EQ(stale.exitCode, 1);
  // stdout holds the document; the error line (stderr) may come before or after it.
  const std::string json = stale.output.substr(stale.output.find("{\n"), stale.output.rfind("}\n") + 2 - stale.output.find("{\n"));
  // With false as the third argument the parser returns a discarded value on bad input and does
  // not throw, so the next line can fail with the output shown.
  const nlohmann::json report = nlohmann::json::parse(json, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << stale.output;
  EXPECT_FALSE(report["sound"].get<bool>());
  // Stops the test on an empty list, because the lines below read element 0.
  ASSERT_FALSE(report["problems"].empty());
  EXPECT_NE(report["problems"][0]["file"].get<std::string>().find("Android/timestamp.json"), std::string::npos);
  EXPECT_NE(report["problems"][0]["problem"].get<std::string>().find("names another version list"), std::string::npos);

  // refresh: only with the list's timestamp key; each refresh is issued after the one before.
  ToolRun wrong = Run({"refresh", "--server", "server", "--timestamp-key", "keys/root.key"});
  EXPECT_EQ(wrong.exitCode, 1);
  // A key of the right role that the list does not name: its kind line passes, and the refusal has
  // to come from comparing it with key list 1.
  ASSERT_EQ(Run({"keygen", "--out", "ts2", "--role", "timestamp"}).exitCode, 0);
  ToolRun other = Run({"refresh", "--server", "server", "--timestamp-key", "ts2/timestamp.key"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.output.find("not the timestamp key of key list 1"), std::string::npos) << other.output;
  const int64_t before = timestamp->issued;
  ToolRun refreshed = Run({"refresh", "--server", "server", "--timestamp-key", "keys/timestamp.key"});
  ASSERT_EQ(refreshed.exitCode, 0) << refreshed.output;
  ASSERT_TRUE(Timestamp("Android"));
  // The comparison is strict, so a refresh that repeated the time of the statement before it would
  // fail here.
  EXPECT_GT(Timestamp("Android")->issued, before);
  ToolRun json2 = Run({"verify", "server", "--root-pub", "keys/root.pub", "--json"});
  EXPECT_EQ(json2.exitCode, 0) << json2.output;
  // A sound run prints no error line, so the whole output is the document and needs no cutting as
  // above.
  const nlohmann::json soundReport = nlohmann::json::parse(json2.output, nullptr, false);
  ASSERT_FALSE(soundReport.is_discarded()) << json2.output;
  EXPECT_TRUE(soundReport["sound"].get<bool>());
  // 1.0.0, 1.0.1 and 1.0.2; the attempt with the stranger's key does not count.
  EXPECT_EQ(soundReport["versions"].get<int>(), 3);
}

TEST_F(PublishKeysTest, APackagePinsTheRootOrTheReleaseKeyNotBoth) {
  // A complete package command except for the key to pin, so each variant below differs in that
  // alone.
  const std::vector<std::string> common{"package", "--out", "package", "--platform", "Android", "--channel", "1",
                                        "--version", "1.0.0", "--module", "module.so", "--update-url",
                                        "http://127.0.0.1:8080/u"};
  std::vector<std::string> rooted = common;
  rooted.insert(rooted.end(), {"--root-pub", "keys/root.pub"});
  ASSERT_EQ(Run(rooted).exitCode, 0);
  const nlohmann::json config = nlohmann::json::parse(ReadFile(dir / "package/config.bytes"));
  EXPECT_EQ(config["rootKey"], KeyOf(dir / "keys/root.pub"));
  // The config names a single starting point of trust: with a root key the release keys come from
  // the key lists, so none is pinned beside it.
  EXPECT_FALSE(config.contains("releaseKey"));
  ToolRun neither = Run(common);
  EXPECT_EQ(neither.exitCode, 1);
  EXPECT_NE(neither.output.find("give --root-pub"), std::string::npos) << neither.output;
  std::vector<std::string> both = rooted;
  both.insert(both.end(), {"--release-pub", "keys/release.pub"});
  // Builds on the rooted list, so the release key is the one thing added and the cause of the
  // failure.
  EXPECT_NE(Run(both).exitCode, 0);
}

}  // namespace
}  // namespace PublishTest
