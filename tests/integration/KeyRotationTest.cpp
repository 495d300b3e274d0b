// The key hierarchy end to end, with the real tools and player: a package that pins a root key
// takes releases through the key list and the timestamp; after the release key is stolen, a new
// key list revokes it, what it signs is refused, and releases signed with its replacement are
// taken, all without a new package.

#include "integration/LaunchFixture.h"

namespace Integration {
namespace {

class KeyRotationTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    if (IsSkipped()) return;
    Tool({"keygen", "--out", keys.string(), "--role", "root"});
    Tool({"keygen", "--out", keys.string(), "--role", "timestamp"});
  }
  void RootedPackage() {
    Tool({"package", "--out", package.string(), "--platform", kPlatform, "--channel", std::to_string(kChannel),
          "--version", "1.0.0", "--module", HOTUPDATE_1_0_0, "--root-pub", (keys / "root.pub").string(),
          "--update-url", server().baseUrl()});
  }
  void SignedRelease(const std::string& version, const std::string& module, const fs::path& key) {
    Tool({"release", "--server", serverRoot.string(), "--platform", kPlatform, "--channel", std::to_string(kChannel),
          "--version", version, "--module", module, "--key", key.string(), "--timestamp-key",
          (keys / "timestamp.key").string()});
  }
  std::string Summary(const PlayerRun& run) {
    const size_t at = run.output.find("update check: asked");
    return at == std::string::npos ? "" : run.output.substr(at, run.output.find('\n', at) - at);
  }
};

TEST_F(KeyRotationTest, AStolenReleaseKeyIsRevokedWithoutAnAppUpdate) {
  StartServer();
  Tool({"keys", "init", "--server", serverRoot.string(), "--root-key", (keys / "root.key").string(), "--release-pub",
        (keys / "release.pub").string(), "--timestamp-pub", (keys / "timestamp.pub").string()});
  RootedPackage();
  SignedRelease("1.0.0", HOTUPDATE_1_0_0, keys / "release.key");
  SignedRelease("1.0.1", HOTUPDATE_1_0_1, keys / "release.key");
  Tool({"verify", serverRoot.string(), "--root-pub", (keys / "root.pub").string()});

  PlayerRun first = RunPlayer("first");
  ExpectEntryOf(first, "1.0.1");
  EXPECT_NE(Summary(first).find("took 1.0.1"), std::string::npos) << first.output;
  EXPECT_EQ(Requests("/version/keys/1.json"), 1u);
  EXPECT_EQ(Requests("/version/Android/version.txt"), 0u) << "the timestamp carries the version list";

  // The thief publishes with the stolen key; the studio revokes it in key list 2 and names its
  // replacement, and the timestamp names list 2.
  const fs::path thief = PaddedModule(HOTUPDATE_1_0_0, 2048, work / "inputs" / "thief.so", 7);
  SignedRelease("1.0.2", thief.string(), keys / "release.key");
  const fs::path fresh = keys / "fresh";
  Tool({"keygen", "--out", fresh.string()});
  Tool({"keys", "revoke", "--server", serverRoot.string(), "--root-key", (keys / "root.key").string(), "--key",
        (keys / "release.pub").string(), "--release-pub", (fresh / "release.pub").string()});
  Tool({"refresh", "--server", serverRoot.string(), "--timestamp-key", (keys / "timestamp.key").string()});

  PlayerRun refused = RunPlayer("refused");
  ExpectEntryOf(refused, "1.0.1");
  EXPECT_NE(Summary(refused).find("no update: the release statement of 1.0.2 was refused: not signed by 1 of the "
                                  "release keys of key list 2"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(Requests("/version/Android/1.0.2/hotupdatedll"), 0u);
  EXPECT_EQ(Requests("/version/keys/2.json"), 1u);

  // The studio's next release, signed with the new key, is taken; the list is not fetched again.
  const fs::path good = PaddedModule(HOTUPDATE_1_0_1, 2048, work / "inputs" / "good.so", 9);
  SignedRelease("1.0.3", good.string(), fresh / "release.key");
  PlayerRun taken = RunPlayer("taken");
  ExpectEntryOf(taken, "1.0.1");
  EXPECT_NE(Summary(taken).find("took 1.0.3; ran the downloaded hotupdatedll of 1.0.3"), std::string::npos) << taken.output;
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.3")));
  EXPECT_EQ(Requests("/version/keys/2.json"), 1u);
  EXPECT_EQ(Requests("/version/keys/3.json"), 0u);
  ExpectDataFolderSound();
}

}  // namespace
}  // namespace Integration
