// verify: a tree as release writes it is sound; each fault a launcher would trip on is reported
// with the file it is in, and fails the command.

#include <functional>

#include "engine/data/Digest.h"
#include "engine/data/Signature.h"
#include "launcher/config/ReleaseStatement.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using Orvane::ReleaseStatement;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Publishes a small two-version server tree with the real release command, then runs verify on it
// once as released and once for each way of damaging it. SetUp leaves 1.0.0 and 1.0.1 behind, and
// 1.0.1 depends on files in the older folder. The fault cases edit that tree directly or through
// Restate, which signs a changed statement again so that the signature is not what fails. Each
// case starts from an untouched copy of the tree, so its expected message comes from its own
// damage.
class PublishVerifyTest : public PublishFixture {
 protected:
  void SetUp() override {
    PublishFixture::SetUp();
    WriteFile(dir / "module.so", FakeModule("module"));
    WriteFile(dir / "content/a.txt", "alpha");
    ASSERT_EQ(Release("1.0.0", 1, "module.so", {"--files", "content"}).exitCode, 0);
    // The text grows from 5 to 13 bytes while module.so stays as it was, so a.txt is new in 1.0.1
    // and the module's bundles are not. The size case relies on these two lengths.
    WriteFile(dir / "content/a.txt", "alpha changed");
    ASSERT_EQ(Release("1.0.1", 1, "module.so", {"--files", "content"}).exitCode, 0);
  }

  // The tree is given as the relative path "server", and problem lines start with that same
  // spelling.
  ToolRun Verify() { return Run({"verify", "server", "--release-pub", "keys/release.pub"}); }

  std::string Key() { return KeyOf(dir / "keys/release.key"); }
  // The result is dereferenced without a check, so the version's signature file must still hold a
  // readable statement when this is called.
  ReleaseStatement Statement(const std::string& version) {
    return *ReleaseStatement::ReadUnchecked(ReadFile(platformDir() / version / "versions.csv.sig"));
  }
  // Leaves versions.csv alone: an edit that doesn't touch manifestSha256 keeps the statement
  // matching the manifest on disk.
  void Restate(const std::string& version, const std::function<void(ReleaseStatement&)>& edit) {
    ReleaseStatement statement = Statement(version);
    edit(statement);
    WriteFile(platformDir() / version / "versions.csv.sig", statement.Signed(Key()));
  }
};

TEST_F(PublishVerifyTest, TreeAsReleasedIsSound) {
  ToolRun run = Verify();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // 1.0.1 keeps 1.0.0's unchanged bundles: its rows point into 1.0.0's folder, and are checked there.
  // Each release also holds the compressed copies of its four code bundles (a.txt is too small for
  // zstd to make smaller, and so is a patch to it), each decoded and checked.
  EXPECT_NE(run.output.find("verify: server sound: 1 platform(s), 2 version(s), 18 file(s)"), std::string::npos)
      << run.output;
  // Run directly because Verify() always passes the key option; leaving it out must fail and name
  // the option.
  ToolRun noKey = Run({"verify", "server"});
  EXPECT_NE(noKey.exitCode, 0);
  EXPECT_NE(noKey.output.find("--release-pub"), std::string::npos) << noKey.output;
}

TEST_F(PublishVerifyTest, EachFaultIsReportedWithItsFile) {
  struct Case {
    const char* name;
    std::function<void()> apply;
    std::string file;      // relative to the platform folder
    std::string problem;   // in the line that names the file
  };
  const fs::path v101 = platformDir() / "1.0.1";
  const std::string other = "server/version/Android/";
  // Time faults are set relative to the release itself, not the clock: an expiry of released - 1
  // has passed whenever the test runs, and taking 3600 off released puts 1.0.1 before 1.0.0, which
  // SetUp published just before it.
  const Case cases[] = {
      {"a row's file missing", [&] { fs::remove(v101 / "a.txt"); }, "1.0.1/a.txt", "missing (row a.txt of"},
      {"a row's file of another size", [&] { WriteFile(v101 / "a.txt", "alpha"); }, "1.0.1/a.txt",
       "size 5, its row says 13"},
      {"a row's file of another MD5 at the same size", [&] { WriteFile(v101 / "a.txt", "alpha chang3d"); },
       "1.0.1/a.txt", "MD5 " + Engine::Digest::Md5Hex(std::string_view("alpha chang3d")) + ", its row says"},
      {"a file kept from the previous release gone",
       [&] { fs::remove(platformDir() / "1.0.0/systemdll"); }, "1.0.0/systemdll", "missing (row systemdll of"},
      {"manifest changed after signing",
       [&] { WriteFile(v101 / "versions.csv", ReadFile(v101 / "versions.csv") + "b.txt,00,1,1.0.1\n"); },
       "1.0.1/versions.csv.sig", "states other bytes than those of versions.csv"},
      {"statement changed after signing",
       [&] {
         std::string text = ReadFile(v101 / "versions.csv.sig");
         // The 7 replaced characters include the quotes, so the text keeps its length and shape,
         // and only the signature over it stops matching.
         text.replace(text.find("\"1.0.1\""), 7, "\"1.0.9\"");
         WriteFile(v101 / "versions.csv.sig", text);
       },
       "1.0.1/versions.csv.sig", "bad signature (for the key of --release-pub)"},
      {"the old bare signature",
       [&] {
         const std::string csv = ReadFile(v101 / "versions.csv");
         // Signed with the right key over the manifest's own bytes, so what is wrong is the
         // missing statement, not the key or the data.
         WriteFile(v101 / "versions.csv.sig", Engine::SignEd25519(Key(), Bytes(csv)));
       },
       "1.0.1/versions.csv.sig", "a bare signature without a release statement"},
      {"expired", [&] { Restate("1.0.1", [](ReleaseStatement& s) { s.expires = s.released - 1; }); },
       "1.0.1/versions.csv.sig", "expired at "},
      {"statement of another version", [&] { Restate("1.0.1", [](ReleaseStatement& s) { s.version = "1.0.0"; }); },
       "1.0.1/versions.csv.sig", "is for version \"1.0.0\", not 1.0.1"},
      {"statement of another platform", [&] { Restate("1.0.1", [](ReleaseStatement& s) { s.platform = "iOS"; }); },
       "1.0.1/versions.csv.sig", "is for platform \"iOS\", not Android"},
      {"the channel's first version released before another listed one",
       [&] { Restate("1.0.1", [](ReleaseStatement& s) { s.released -= 3600; }); }, "version.txt",
       "channel 1 is offered 1.0.1, released before 1.0.0"},
      {"version list not JSON", [&] { WriteFile(platformDir() / "version.txt", "<html>"); }, "version.txt",
       "not a JSON array"},
      {"a listed version without its folder",
       [&] { WriteFile(platformDir() / "version.txt", R"([{"channel":1,"version":"1.0.2"}])"); },
       "1.0.2/versions.csv", "missing"},
      {"a row path a launcher refuses",
       [&] {
         Restate("1.0.1", [](ReleaseStatement&) {});
         const std::string csv = ReadFile(v101 / "versions.csv") + "../escape.txt,00,1,1.0.1\n";
         WriteFile(v101 / "versions.csv", csv);
         // The hash must follow the added row; otherwise the manifest would be reported as changed
         // after signing, as in the earlier case, instead of for its row path.
         Restate("1.0.1", [&](ReleaseStatement& s) { s.manifestSha256 = Engine::Digest::Sha256Hex(csv); });
       },
       "1.0.1/versions.csv", "refused row path \"../escape.txt\""},
      {"no start-up document", [&] { fs::remove(platformDir() / "init/config.txt"); }, "init/config.txt", "missing"},
      // A link serves what it points to, which a server tree does not hold: even one whose
      // target has the row's bytes is flagged.
      {"a row's file that is a symbolic link",
       [&] {
         // The real file has to go first, since create_symlink fails on an existing name.
         fs::remove(v101 / "a.txt");
         // The target is resolved from the link's own folder: four steps up from
         // server/version/Android/1.0.1 is dir, whose content/a.txt still holds "alpha changed",
         // the row's exact bytes.
         fs::create_symlink("../../../../content/a.txt", v101 / "a.txt");
       },
       "1.0.1/a.txt", "a symbolic link (to ../../../../content/a.txt)"},
      {"a linked folder in the tree", [&] { fs::create_symlink("/etc", platformDir() / "etc"); }, "etc",
       "a symbolic link (to /etc)"},
      {"a statement of another channel than its entry's",
       [&] { Restate("1.0.1", [](ReleaseStatement& s) { s.channel = 2; }); }, "version.txt",
       "channel 1's entry 1.0.1: its statement (1.0.1/versions.csv.sig) is for channel 2"},
      {"a statement without a channel (format 1)",
       [&] {
         Restate("1.0.1", [](ReleaseStatement& s) {
           s.format = 1;
           s.channel.reset();
         });
       },
       "1.0.1/versions.csv.sig", "format 1 statement names no channel"},
  };
  const fs::path pristine = dir / "pristine";
  // Kept beside server, not inside it, so verify never walks the copy.
  fs::copy(dir / "server", pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the tree first also clears entries a case added, such as the etc link, and fs::copy
    // without an overwrite option fails on files that already exist.
    fs::remove_all(dir / "server");
    fs::copy(pristine, dir / "server", fs::copy_options::recursive);
    c.apply();
    ToolRun run = Verify();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string line = "orvane-publish: verify: " + other + c.file + ": ";
    const size_t at = run.output.find(line);
    // Fatal, because the substr below needs a real position; a miss ends the test and skips the
    // remaining cases.
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    // Cuts out the text between the file prefix and the end of that line, so a matching message on
    // another file's line does not count. Only the first line for the file is looked at.
    const std::string rest = run.output.substr(at + line.size(), run.output.find('\n', at) - at - line.size());
    EXPECT_NE(rest.find(c.problem), std::string::npos) << rest;
    EXPECT_NE(run.output.find("problem(s) in server"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace PublishTest
