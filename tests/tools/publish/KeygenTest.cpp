// keygen and the command line as a whole.

#include <sys/stat.h>

#include "engine/data/Signature.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Uses the fixture as it is, with its ready key pair in keys/. Tests that need a first key pair
// write to other folders, and those about refusal and replacement work on keys/ itself.
class PublishKeygenTest : public PublishFixture {};

// These two lines are compared byte for byte, both with the key files and with the error text that
// tells the user which line to add, so a new wording in the tool has to be made here too.
constexpr const char* PrivateKindLine = "# orvane release private key (Ed25519): keep it secret, never ship it";
constexpr const char* PublicKindLine = "# orvane release public key (Ed25519): goes into config.bytes as releaseKey";

// The permission bits of a file, without its type bits. A failed stat gives 0, which equals none
// of the modes expected here, so a missing file fails the comparison.
mode_t Mode(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST_F(PublishKeygenTest, WritesAMatchingPairWithThePrivateKeyOwnerOnly) {
  // Neither new/ nor new/keys exists yet, so keygen has to make both folders.
  ToolRun run = Run({"keygen", "--out", "new/keys"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Mode(dir / "new/keys/release.key"), 0600u);
  EXPECT_EQ(Mode(dir / "new/keys/release.pub"), 0644u);
  // Each file says its kind on the line above the key: the two keys look alike otherwise.
  const std::string privateKey = KeyOf(dir / "new/keys/release.key");
  // This local hides the fixture's publicKey, which belongs to the pair in keys/ and would not
  // match the private key read above.
  const std::string publicKey = KeyOf(dir / "new/keys/release.pub");
  EXPECT_EQ(ReadFile(dir / "new/keys/release.key"), std::string(PrivateKindLine) + "\n" + privateKey + "\n");
  EXPECT_EQ(ReadFile(dir / "new/keys/release.pub"), std::string(PublicKindLine) + "\n" + publicKey + "\n");
  // Text that is not base64 turns into an empty vector and fails on its size, 0 against 32,
  // instead of reading an empty optional.
  ASSERT_EQ(Engine::Base64Decode(privateKey).value_or(std::vector<uint8_t>{}).size(), 32u);
  ASSERT_EQ(Engine::Base64Decode(publicKey).value_or(std::vector<uint8_t>{}).size(), 32u);
  const std::vector<uint8_t> message = Bytes("1.0.0\n");
  // Signing with one file's key and verifying with the other's shows that the two belong together,
  // which their sizes and layout cannot show.
  EXPECT_TRUE(Engine::VerifyEd25519(publicKey, message, Engine::SignEd25519(privateKey, message)));
  // No temporary files are left beside the keys.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "new/keys")) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(PublishKeygenTest, RefusesToReplaceAnExistingKeyUnlessForced) {
  // The fixture has already made this key, so keygen meets an existing pair without any
  // preparation here.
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
  // The refusal comes before any writing: no private key appears beside a public key it would not
  // match.
  EXPECT_FALSE(fs::exists(dir / "half/release.key"));

  ToolRun forced = Run({"keygen", "--out", "keys", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_NE(ReadFile(dir / "keys/release.key"), before);
  // Replacing the file must not loosen its mode; a forced key is as private as a first one.
  EXPECT_EQ(Mode(dir / "keys/release.key"), 0600u);
}

TEST_F(PublishKeygenTest, EachKeyReaderTakesOnlyTheKindItWants) {
  WriteFile(dir / "module.so", FakeModule("m"));
  // Keys of an older keygen: the base64 line alone.
  WriteFile(dir / "old/release.key", KeyOf(dir / "keys/release.key") + "\n");
  WriteFile(dir / "old/release.pub", KeyOf(dir / "keys/release.pub") + "\n");
  // A kind line that is present but unknown gets another answer than a missing one: it is simply
  // not a key file, with no hint on how to mend it.
  WriteFile(dir / "odd/release.pub", "# some other key\n" + KeyOf(dir / "keys/release.pub") + "\n");
  // The three argument lists end with the option that takes the key file, so a case is completed
  // by appending one path.
  const std::vector<std::string> release{"release", "--server", "server", "--platform", "Android", "--channel", "1",
                                         "--version", "1.0.0", "--module", "module.so", "--key"};
  const std::vector<std::string> package{"package", "--out", "package", "--platform", "Android", "--channel", "1",
                                         "--version", "1.0.0", "--module", "module.so", "--update-url",
                                         "http://127.0.0.1:8080/u", "--release-pub"};
  const std::vector<std::string> verify{"verify", "server", "--release-pub"};
  // Takes the list by value, so the base lists stay as they are and can serve several cases.
  auto with = [](std::vector<std::string> args, const std::string& key) {
    args.push_back(key);
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // the whole error line
  };
  const Case cases[] = {
      {with(package, "keys/release.key"),
       "orvane-publish: --release-pub keys/release.key is the private key: give the public key, release.pub"},
      {with(verify, "keys/release.key"),
       "orvane-publish: --release-pub keys/release.key is the private key: give the public key, release.pub"},
      {with(release, "keys/release.pub"),
       "orvane-publish: --key keys/release.pub is the public key: give the private key, release.key"},
      {with(release, "old/release.key"),
       std::string("orvane-publish: --key old/release.key: no line says which key it is (an older keygen wrote it); "
                   "if it is the private key, put this line above the key:\n") + PrivateKindLine},
      {with(package, "old/release.pub"),
       std::string("orvane-publish: --release-pub old/release.pub: no line says which key it is (an older keygen "
                   "wrote it); if it is the public key, put this line above the key:\n") + PublicKindLine},
      {with(verify, "odd/release.pub"), "orvane-publish: --release-pub odd/release.pub: not a key file"},
  };
  for (const Case& c : cases) {
    ToolRun run = Run(c.args);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, 1);
    // Compares the start of the output. A key with the wrong kind line and a key without one must
    // both be named with their option and path as typed.
    EXPECT_EQ(run.output.substr(0, c.expected.size()), c.expected);
    // Neither command may leave output behind: the key is refused before a package config or a
    // platform folder is written.
    EXPECT_FALSE(fs::exists(dir / "package/config.bytes"));
    EXPECT_FALSE(fs::exists(dir / "server/version/Android"));
  }

  // The line put above an old key, as the message says, mends it.
  WriteFile(dir / "old/release.pub", std::string(PublicKindLine) + "\n" + ReadFile(dir / "old/release.pub"));
  // WriteFile got its bytes from ReadFile before it truncated the same file, so the file now holds
  // the kind line followed by the old key line.
  ToolRun mended = Run(with(package, "old/release.pub"));
  EXPECT_EQ(mended.exitCode, 0) << mended.output;
}

TEST_F(PublishKeygenTest, EveryCommandHasHelpAndABadCommandLineFails) {
  const std::vector<std::pair<std::string, std::string>> helps{
      {"", "release"}, {"keygen", "--force"}, {"bundle", "--template"},
      {"release", "--server"}, {"package", "--update-url"}};
  for (const auto& [command, mentions] : helps) {
    std::vector<std::string> args;
    // The empty name stands for the tool itself, whose --help is called without a command.
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << command << ": " << run.output;
    EXPECT_NE(run.output.find(mentions), std::string::npos) << command << ": " << run.output;
    EXPECT_NE(run.output.find("Exit codes:\n  0    done\n  1    a fault in the input"), std::string::npos)
        << command << ": " << run.output;
  }
  // Each bad command line: its exit code (the --help table) and one error line naming the tool.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* mentions;
  } cases[] = {
      {{}, 106, "subcommand"},
      {{"publish"}, 106, "subcommand"},
      {{"release", "--server", "server", "--platform", "Android", "--channel", "1"}, 106, "--version"},
      {{"release", "--channel", "one"}, 104, "--channel"},
      {{"keygen", "--out", "keys", "extra"}, 109, "extra"},
      {{"keygen", "--out"}, 114, "--out"},
  };
  for (const Case& c : cases) {
    ToolRun run = Run(c.args);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // rfind with position 0 looks at the start alone, so this holds when the output begins with
    // the tool's name.
    EXPECT_EQ(run.output.rfind("orvane-publish: ", 0), 0u);
    // The first line break must be the last character, which means exactly one line. Empty output
    // would pass this check, as npos equals 0 - 1, but it fails the one above.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    EXPECT_NE(run.output.find(c.mentions), std::string::npos);
  }
}

}  // namespace
}  // namespace PublishTest
