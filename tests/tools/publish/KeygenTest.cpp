// keygen and the command line as a whole.

#include <sys/stat.h>

#include "engine/data/Signature.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using TestSupport::ReadFile;
using TestSupport::WriteFile;

class PublishKeygenTest : public PublishFixture {};

mode_t Mode(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST_F(PublishKeygenTest, WritesAMatchingPairWithThePrivateKeyOwnerOnly) {
  ToolRun run = Run({"keygen", "--out", "new/keys"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Mode(dir / "new/keys/release.key"), 0600u);
  EXPECT_EQ(Mode(dir / "new/keys/release.pub"), 0644u);
  const std::string privateKey = Trim(ReadFile(dir / "new/keys/release.key"));
  const std::string publicKey = Trim(ReadFile(dir / "new/keys/release.pub"));
  ASSERT_EQ(Engine::Base64Decode(privateKey).value_or(std::vector<uint8_t>{}).size(), 32u);
  ASSERT_EQ(Engine::Base64Decode(publicKey).value_or(std::vector<uint8_t>{}).size(), 32u);
  const std::vector<uint8_t> message = Bytes("1.0.0\n");
  EXPECT_TRUE(Engine::VerifyEd25519(publicKey, message, Engine::SignEd25519(privateKey, message)));
  // No temporary files are left beside the keys.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "new/keys")) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(PublishKeygenTest, RefusesToReplaceAnExistingKeyUnlessForced) {
  const std::string before = ReadFile(dir / "keys/release.key");
  ToolRun again = Run({"keygen", "--out", "keys"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("keys/release.key exists"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFile(dir / "keys/release.key"), before);

  // Half a pair counts as a key too.
  WriteFile(dir / "half/release.pub", publicKey + "\n");
  ToolRun half = Run({"keygen", "--out", "half"});
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_NE(half.output.find("half/release.pub exists"), std::string::npos) << half.output;
  EXPECT_FALSE(fs::exists(dir / "half/release.key"));

  ToolRun forced = Run({"keygen", "--out", "keys", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_NE(ReadFile(dir / "keys/release.key"), before);
  EXPECT_EQ(Mode(dir / "keys/release.key"), 0600u);
}

TEST_F(PublishKeygenTest, EveryCommandHasHelpAndABadCommandLineFails) {
  const std::vector<std::pair<std::string, std::string>> helps{
      {"", "release"}, {"keygen", "--force"}, {"bundle", "--template"},
      {"release", "--server"}, {"package", "--update-url"}};
  for (const auto& [command, mentions] : helps) {
    std::vector<std::string> args;
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << command << ": " << run.output;
    EXPECT_NE(run.output.find(mentions), std::string::npos) << command << ": " << run.output;
  }
  EXPECT_NE(Run({}).exitCode, 0);
  EXPECT_NE(Run({"publish"}).exitCode, 0);
  ToolRun missing = Run({"release", "--server", "server", "--platform", "Android", "--channel", "1"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.output.find("--version"), std::string::npos) << missing.output;
  EXPECT_NE(Run({"release", "--channel", "one"}).exitCode, 0);
}

}  // namespace
}  // namespace PublishTest
