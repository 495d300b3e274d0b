// release: the version folder, its signed manifest, version.txt and the start-up document.

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <span>

#include "engine/code/MetadataRuntime.h"
#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/version/GloablVersionTool.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using Orvane::GloablVersionTool;
using Orvane::ReleaseStatement;
using Orvane::VersionInfo;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Runs the tool's release command, and promote for roll-backs, against a folder that plays the
// update server, then reads the results as a launcher would. The first part of a test usually
// publishes a version, and later runs build on it: the tool takes row versions and release times
// from what version.txt and the version folders already hold, so the order of runs matters. The
// helpers read a manifest, its signed statement, the version list or a folder's file names afresh
// from disk on each call. Refusals are checked twice, by the error text and by the absence of a
// version folder.
class PublishReleaseTest : public PublishFixture {
 protected:
  void SetUp() override {
    // Makes the keys that every release here is signed and checked with.
    PublishFixture::SetUp();
    // The two modules differ only after their ELF header. That is enough to give their bundles
    // different MD5s, so going from A to B counts as a code change.
    WriteFile(dir / "moduleA.so", FakeModule("module A"));
    WriteFile(dir / "moduleB.so", FakeModule("module B"));
  }

  // The release's manifest as the launcher reads a remote one.
  std::shared_ptr<VersionInfo> Manifest(const std::string& version) {
    return GloablVersionTool::ToRemoteVersionInfo(ReadFile(platformDir() / version / "versions.csv"));
  }
  // path -> row version, in manifest order.
  std::vector<std::pair<std::string, std::string>> RowVersions(const std::string& version) {
    // A vector, not a map, keeps the manifest's order, so comparing two results compares the order
    // of the rows too.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : Manifest(version)->infoList) rows.emplace_back(row->path, row->version);
    return rows;
  }
  std::vector<std::pair<int32_t, std::string>> VersionList() {
    auto list = Engine::FromJson<std::vector<ChannelVersion>>(ReadFile(platformDir() / "version.txt"));
    std::vector<std::pair<int32_t, std::string>> out;
    // The entries stay in file order, since tests depend on which one comes first.
    for (const auto& entry : list.value()) out.emplace_back(entry.channel, entry.version);
    return out;
  }
  ReleaseStatement Statement(const std::string& version) {
    // Reading also checks the signature against the fixture's public key, so a returned statement
    // is one this key signed.
    std::optional<ReleaseStatement> statement =
        ReleaseStatement::Read(ReadFile(platformDir() / version / "versions.csv.sig"), publicKey);
    // Throws because a gtest ASSERT can only be used in a function returning void; gtest reports
    // the exception as a failure of the test.
    if (!statement) throw std::runtime_error("no good statement for " + version);
    return *statement;
  }
  // The files below `folder`, sorted; those of a version's delta folder left out unless asked.
  std::vector<std::string> FolderEntries(const fs::path& folder, bool withDeltas = false) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // Relative names with forward slashes, so the expected lists can be written as plain text.
      const std::string name = e.path().lexically_relative(folder).generic_string();
      // Two forms are left out: "delta/x" when the folder is a version's own, and "1.0.1/delta/x"
      // when it is the platform folder. Folders themselves are not listed, so an empty one goes
      // unseen.
      if (!e.is_directory() && (withDeltas || (!name.starts_with("delta/") && name.find("/delta/") == std::string::npos)))
        names.push_back(name);
    }
    // Directory iteration has no set order, so without sorting the comparisons could fail at
    // random.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PublishReleaseTest, WritesTheVersionFolderWithASignedManifestOfItsFiles) {
  WriteFile(dir / "content/a.txt", "alpha");
  WriteFile(dir / "content/lobby/b,c.png", "bravo");  // a comma: the manifest quotes the path
  ToolRun run = Release("1.0.0", 1, "moduleA.so", {"--files", "content"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const fs::path folder = platformDir() / "1.0.0";
  // Sorted by name, so systemcoredll stands before systemdll here, unlike in the manifest's order
  // below.
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{"a.txt", "hotupdatedll", "lobby/b,c.png", "mscorlibdll", "systemcoredll",
                                      "systemdll", "versions.csv", "versions.csv.sig"}));
  // No staging folder is left beside the release.
  EXPECT_EQ(FolderEntries(platformDir()).size(), 10u);

  std::shared_ptr<VersionInfo> manifest = Manifest("1.0.0");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "1.0.0");
  std::vector<std::string> paths;
  for (const auto& row : manifest->infoList) {
    paths.push_back(row->path.str());
    // MD5 and size are taken from the published files, not from the sources, so they describe what
    // a launcher will download.
    EXPECT_EQ(row->md5, Engine::Digest::Md5FileHex((folder / row->path.view()).string())) << row->path;
    EXPECT_EQ(row->size, fs::file_size(folder / row->path.view())) << row->path;
    EXPECT_EQ(row->version, "1.0.0") << row->path;
  }
  // The module and metadata bundles come first in a fixed order, and the content files follow.
  EXPECT_EQ(paths, (std::vector<std::string>{"hotupdatedll", "mscorlibdll", "systemdll", "systemcoredll", "a.txt",
                                             "lobby/b,c.png"}));
  EXPECT_EQ(ReadFile(folder / "a.txt"), "alpha");

  // The module bundle holds the module's bytes; each metadata bundle an image the runtime accepts.
  auto module = OpenBundle(folder / "hotupdatedll")->LoadTextAsset("HotUpdate.dll");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->text(), FakeModule("module A"));
  // One runtime takes all three images, so each must load beside those before it.
  Engine::MetadataRuntime runtime;
  for (const auto& [image, bundle] :
       {std::pair{"mscorlib.dll", "mscorlibdll"}, {"System.dll", "systemdll"}, {"System.Core.dll", "systemcoredll"}}) {
    auto asset = OpenBundle(folder / bundle)->LoadTextAsset(image);
    ASSERT_TRUE(asset) << bundle;
    // Zero is the success code here.
    EXPECT_EQ(runtime.Load(asset->bytes, Engine::HomologousImageMode::Consistent), 0) << bundle;
    ASSERT_TRUE(runtime.Find(image));
    EXPECT_EQ(std::string(runtime.Find(image)->begin(), runtime.Find(image)->end()),
              std::string("Orvane supplementary metadata for ") + image);
  }

  // The signed statement names the exact bytes of versions.csv, the platform and the version;
  // one changed byte of the manifest or of the statement fails it.
  const std::string csv = ReadFile(folder / "versions.csv");
  const std::string text = ReadFile(folder / "versions.csv.sig");
  std::string why;
  // Reads straight from the text instead of through the helper, to have the reason at hand when it
  // fails.
  std::optional<ReleaseStatement> statement = ReleaseStatement::Read(text, publicKey, &why);
  ASSERT_TRUE(statement) << why << "\n" << text;
  EXPECT_EQ(statement->format, 2);
  EXPECT_EQ(statement->platform, "Android");
  EXPECT_EQ(statement->channel, 1);
  EXPECT_EQ(statement->version, "1.0.0");
  EXPECT_TRUE(statement->Covers(csv));
  // A search from position 0 that returns 0 is a "starts with" test. It fixes the order and the
  // compact form of the first fields, which the parsed statement would not show.
  EXPECT_EQ(text.rfind(R"({"format":2,"platform":"Android","channel":1,"version":"1.0.0",)", 0), 0u) << text;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // The clock is read after the run, so the release time cannot lie ahead of it; the next line
  // allows a minute for a slow run.
  EXPECT_LE(statement->released, now);
  EXPECT_GT(statement->released, now - 60);
  // 30 * 24 * 3600 is 2,592,000 seconds.
  EXPECT_EQ(statement->expires - statement->released, 30 * 24 * 3600) << "30 days by default";
  std::string tampered = csv;
  // Flips one bit in the middle and leaves the length alone, so the change can only be caught by
  // the content.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(statement->Covers(tampered));
  std::string rowChanged = csv;
  // A row ends with its size and version. "alpha" has five bytes, so this text is found in the row
  // of a.txt, and the size turns from 5 into 6 with the version unchanged.
  rowChanged.replace(rowChanged.find(",5,1.0.0"), 8, ",6,1.0.0");
  EXPECT_FALSE(statement->Covers(rowChanged));
  std::string statementChanged = text;
  // The replacement has the same length and the JSON stays well formed, so it is the signature
  // that no longer fits.
  statementChanged.replace(statementChanged.find("\"1.0.0\""), 7, "\"1.0.9\"");
  EXPECT_FALSE(ReleaseStatement::Read(statementChanged, publicKey));
}

TEST_F(PublishReleaseTest, ReleaseTimesGrowOnThePlatformAndExpiryFollowsExpiresIn) {
  // Three days are 259,200 seconds, set apart from the default of 30 days.
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so", {"--expires-in", "3"}).exitCode, 0);
  // Runs straight after the first, most likely within the same second, so the clock alone would
  // not separate the two times.
  ASSERT_EQ(Release("1.0.1", 2, "moduleB.so").exitCode, 0);
  const ReleaseStatement first = Statement("1.0.0"), second = Statement("1.0.1");
  EXPECT_EQ(first.expires - first.released, 3 * 24 * 3600);
  // Published within the same second, the later release is still the later one, whatever its
  // channel: a launcher that took the first must take the second.
  EXPECT_GT(second.released, first.released);
  // Promoting 1.0.0's content as 1.0.2 (to roll back) makes that the newest release.
  ASSERT_EQ(Run({"promote", "1.0.0", "--as", "1.0.2", "--server", "server", "--platform", "Android", "--key",
                 "keys/release.key"})
                .exitCode,
            0);
  // A promoted version gets a new time of its own; with the time of 1.0.0 it would count as older
  // than 1.0.1.
  EXPECT_GT(Statement("1.0.2").released, second.released);

  // A statement that never expires in practice would let a frozen server hold launchers for good.
  for (const char* days : {"0", "-1", "x", "366", "36500", "99999999999"}) {
    // The values cover zero, a negative number, no number, one day over a leap year's limit of 365
    // whole days passed, and numbers far beyond it. All use version 1.0.3, whose folder must still
    // be missing after the last.
    ToolRun bad = Release("1.0.3", 1, "moduleA.so", {"--expires-in", days});
    EXPECT_NE(bad.exitCode, 0) << days;
    EXPECT_NE(bad.output.find("--expires-in"), std::string::npos) << bad.output;
  }
  EXPECT_FALSE(fs::exists(platformDir() / "1.0.3"));
}

TEST_F(PublishReleaseTest, VersionFolderIsInPlaceBeforeTheVersionListNamesIt) {
  // The first release creates the platform folder, which must exist before it can be watched.
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so").exitCode, 0);
  // The order in which names appear in the platform folder, as inotify reports them.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch covers the platform folder itself and not what is below it, so files written inside
  // a version folder cause no events here.
  ASSERT_GE(::inotify_add_watch(watch, platformDir().c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE), 0);
  // The call returns only after the tool has ended, so its events are all queued by the time they
  // are read.
  ASSERT_EQ(Release("1.0.1", 1, "moduleB.so").exitCode, 0);
  std::vector<std::string> names;
  // The kernel writes event records into this buffer and they are read in place, so it needs the
  // alignment of the record type.
  alignas(inotify_event) char buffer[64 * 1024];
  // The descriptor does not block: once the queue is empty, read returns -1 and the loop ends
  // instead of waiting.
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      // Only a move counts as appearing. A name that was created and then filled in place would be
      // visible before it was complete, and it is left out here on purpose of the check.
      if (event->len > 0 && (event->mask & IN_MOVED_TO)) names.emplace_back(event->name);
      // Records vary in length: the name, with its padding, follows the fixed part, and len counts
      // both.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  // A name that is missing gets the position names.size(), one past the last.
  auto position = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  // These two checks must come before the comparison: a missing version.txt would have the highest
  // position and make the order look right.
  ASSERT_LT(position("1.0.1"), static_cast<long>(names.size())) << "the version folder was not moved into place";
  ASSERT_LT(position("version.txt"), static_cast<long>(names.size())) << "version.txt was not replaced";
  EXPECT_LT(position("1.0.1"), position("version.txt"));
}

TEST_F(PublishReleaseTest, RowVersionsFollowThePreviousReleaseOfThePlatform) {
  WriteFile(dir / "content/a.txt", "alpha");
  WriteFile(dir / "content/b.txt", "bravo");
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so", {"--files", "content"}).exitCode, 0);

  // The second release changes one file, leaves b.txt alone and adds another, so each kind of row
  // appears in the result.
  WriteFile(dir / "content/a.txt", "alpha changed");
  WriteFile(dir / "content/c.txt", "charlie");
  ToolRun second = Release("1.0.1", 1, "moduleB.so", {"--files", "content"});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // A row has the version in which its bytes last changed: the new module, the changed a.txt and
  // the new c.txt get 1.0.1, while the rest keep 1.0.0.
  EXPECT_EQ(RowVersions("1.0.1"), (Rows{{"hotupdatedll", "1.0.1"},
                                        {"mscorlibdll", "1.0.0"},
                                        {"systemdll", "1.0.0"},
                                        {"systemcoredll", "1.0.0"},
                                        {"a.txt", "1.0.1"},
                                        {"b.txt", "1.0.0"},
                                        {"c.txt", "1.0.1"}}));

  // The previous release is the newest of the platform, whatever its channel: a release for
  // channel 2 with 1.0.1's content changes nothing but the version it is named by.
  ASSERT_EQ(Release("2.0.0", 2, "moduleB.so", {"--files", "content"}).exitCode, 0);
  // No row reads 2.0.0, because nothing in it differs from 1.0.1.
  EXPECT_EQ(RowVersions("2.0.0"), RowVersions("1.0.1"));

  // A version folder that has gone from the server is passed over.
  fs::remove_all(platformDir() / "2.0.0");
  // version.txt still names 2.0.0, but its folder is gone, so the comparison has to fall back to
  // 1.0.1.
  WriteFile(dir / "content/b.txt", "bravo changed");
  ASSERT_EQ(Release("2.0.1", 2, "moduleB.so", {"--files", "content"}).exitCode, 0);
  // Only b.txt changed since 1.0.1. Had the tool found no earlier release, all seven rows would
  // read 2.0.1.
  EXPECT_EQ(RowVersions("2.0.1"), (Rows{{"hotupdatedll", "1.0.1"},
                                        {"mscorlibdll", "1.0.0"},
                                        {"systemdll", "1.0.0"},
                                        {"systemcoredll", "1.0.0"},
                                        {"a.txt", "1.0.1"},
                                        {"b.txt", "2.0.1"},
                                        {"c.txt", "1.0.1"}}));
}

TEST_F(PublishReleaseTest, VersionListPutsEachPublishedEntryFirstAndKeepsTheOthersInOrder) {
  using List = std::vector<std::pair<int32_t, std::string>>;
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so").exitCode, 0);
  EXPECT_EQ(VersionList(), (List{{1, "1.0.0"}}));
  ASSERT_EQ(Release("1.0.1", 1, "moduleB.so").exitCode, 0);
  EXPECT_EQ(VersionList(), (List{{1, "1.0.1"}, {1, "1.0.0"}}));
  ASSERT_EQ(Release("2.0.0", 2, "moduleA.so").exitCode, 0);
  // The new entry goes to the top of the whole list, not just above those of its own channel; the
  // order within channel 1 is untouched.
  EXPECT_EQ(VersionList(), (List{{2, "2.0.0"}, {1, "1.0.1"}, {1, "1.0.0"}}));
  // 1.0.0's content promoted as 1.0.2 (a roll-back) is channel 1's first entry.
  ASSERT_EQ(Run({"promote", "1.0.0", "--as", "1.0.2", "--server", "server", "--platform", "Android", "--key",
                 "keys/release.key"})
                .exitCode,
            0);
  // The promote command names no channel: the new entry has channel 1 from the version it was made
  // from. The entry of 1.0.0 stays in the list.
  EXPECT_EQ(VersionList(), (List{{1, "1.0.2"}, {2, "2.0.0"}, {1, "1.0.1"}, {1, "1.0.0"}}));
  // A statement names one channel: a version another channel's entry names is not published
  // for this one (that channel's launchers would refuse it).
  const std::string before = ReadFile(platformDir() / "1.0.0/versions.csv.sig");
  ToolRun other = Release("1.0.0", 2, "moduleA.so");
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.output.find("--version 1.0.0 is channel 1's in version.txt"), std::string::npos) << other.output;
  EXPECT_EQ(VersionList(), (List{{1, "1.0.2"}, {2, "2.0.0"}, {1, "1.0.1"}, {1, "1.0.0"}}));
  EXPECT_EQ(ReadFile(platformDir() / "1.0.0/versions.csv.sig"), before);
}

TEST_F(PublishReleaseTest, APublishedVersionIsNeverWrittenAgain) {
  WriteFile(dir / "content/a.txt", "alpha");
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so", {"--files", "content"}).exitCode, 0);
  // Names and statement are recorded before the second attempt, for comparison after it.
  const std::vector<std::string> before = FolderEntries(platformDir());
  const std::string statement = ReadFile(platformDir() / "1.0.0/versions.csv.sig");
  // Caches keep a version folder for good: writing it again would serve old and new bytes mixed.
  ToolRun again = Release("1.0.0", 1, "moduleB.so", {"--files", "content"});
  EXPECT_EQ(again.exitCode, 1) << again.output;
  EXPECT_NE(again.output.find("--version 1.0.0: server/version/Android/1.0.0 is published already; a published version "
                              "never changes"),
            std::string::npos)
      << again.output;
  // The whole platform folder is compared, so staging files left by the refused run would show as
  // well.
  EXPECT_EQ(FolderEntries(platformDir()), before);
  EXPECT_EQ(ReadFile(platformDir() / "1.0.0/versions.csv.sig"), statement);
  EXPECT_EQ(OpenBundle(platformDir() / "1.0.0/hotupdatedll")->LoadTextAsset("HotUpdate.dll")->text(), FakeModule("module A"));
}

TEST_F(PublishReleaseTest, AContentOnlyReleaseCarriesNoCode) {
  WriteFile(dir / "content/lobby/a.png", "picture");
  // Calls the tool directly, since the Release helper always passes a --module.
  ToolRun run = Run({"release", "--server", "server", "--platform", "Android", "--channel", "7", "--version", "1.0.0",
                     "--key", "keys/release.key", "--content-only", "--files", "content"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Neither the module bundle nor the three metadata bundles are written, and the manifest has a
  // row for the content file only.
  EXPECT_EQ(FolderEntries(platformDir() / "1.0.0"),
            (std::vector<std::string>{"lobby/a.png", "versions.csv", "versions.csv.sig"}));
  EXPECT_EQ(RowVersions("1.0.0"), (std::vector<std::pair<std::string, std::string>>{{"lobby/a.png", "1.0.0"}}));
  // With no module there is no binary interface to name, so the field is empty.
  EXPECT_EQ(Statement("1.0.0").abi, "");
  // Code and content-only exclude each other, content-only needs a folder, and a release with
  // neither has nothing to publish. The empty list stands for that last case.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"--content-only", "--module", "moduleA.so", "--files", "content"}, "--content-only: give no --module"},
      {{"--content-only"}, "--content-only: --files DIR is needed"},
      {{}, "--module is needed (or --content-only with --files)"},
  };
  for (const auto& [extra, expected] : refused) {
    std::vector<std::string> args{"release", "--server", "server", "--platform", "Android", "--channel", "7",
                                  "--version", "1.0.1", "--key", "keys/release.key"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun bad = Run(args);
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find(expected), std::string::npos) << expected << "\n" << bad.output;
  }
  // One check serves all three cases, as they share the version.
  EXPECT_FALSE(fs::exists(platformDir() / "1.0.1"));
}

TEST_F(PublishReleaseTest, StartUpDocumentIsADefaultTheGivenOneOrKept) {
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so").exitCode, 0);
  // The document lies in init beside the version folders, so it belongs to the platform and not to
  // one version.
  auto init = Engine::FromJson<InitConfig>(ReadFile(platformDir() / "init/config.txt"));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->logo, "startLogo.png");
  EXPECT_EQ(init->bg, "startBg.png");
  EXPECT_EQ(init->lauangeId, 1);
  ASSERT_EQ(init->lauangeConfig.size(), 1u);
  EXPECT_EQ(init->lauangeConfig[0].key, "welcome");
  EXPECT_EQ(init->lauangeConfig[0].contentList.size(), 2u);

  // Holds a key, "extra", that the other tests never use, so it shows what happens to fields
  // beyond the usual ones.
  const std::string given = R"({"logo":"l.png","bg":"b.png","lauangeId":7,"extra":true})";
  WriteFile(dir / "init.json", given);
  ASSERT_EQ(Release("1.0.1", 1, "moduleB.so", {"--init", "init.json"}).exitCode, 0);
  // Equal bytes mean the file is checked but then copied as given; writing it again from the
  // parsed record could drop "extra" or change the layout.
  EXPECT_EQ(ReadFile(platformDir() / "init/config.txt"), given);
  // A release without --init leaves the operator's document alone.
  ASSERT_EQ(Release("1.0.2", 1, "moduleB.so").exitCode, 0);
  // The default is written only when no document exists yet, otherwise this run would have put it
  // back.
  EXPECT_EQ(ReadFile(platformDir() / "init/config.txt"), given);

  // Well-formed JSON with text where a number belongs, so parsing alone does not catch it.
  WriteFile(dir / "bad-init.json", R"({"lauangeId":"seven"})");
  ToolRun bad = Release("1.0.3", 1, "moduleB.so", {"--init", "bad-init.json"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("--init bad-init.json"), std::string::npos) << bad.output;
  // The document is checked before the version is put in place, so a bad one does not leave a
  // release half done.
  EXPECT_FALSE(fs::exists(platformDir() / "1.0.3"));
}

TEST_F(PublishReleaseTest, LinksInFilesAreTakenOnlyWhenTheyStayInside) {
  WriteFile(dir / "content/a.txt", "alpha");
  WriteFile(dir / "shared/b.txt", "bravo");
  // A link's target is read from the link's own folder, so this means content/a.txt.
  fs::create_symlink("a.txt", dir / "content/inside.txt");
  fs::create_directories(dir / "content/sub");
  // Begins with ".." and still ends at content/a.txt. Whether a link stays inside can be told only
  // after resolving it, not from how it is written.
  fs::create_symlink("../a.txt", dir / "content/sub/up.txt");
  // One linked folder lies outside the content and the next one inside; both are skipped with a
  // note, and neither stops the release.
  fs::create_symlink("../shared", dir / "content/linked-folder");
  fs::create_symlink("sub", dir / "content/inner-folder");
  ToolRun run = Release("1.0.0", 1, "moduleA.so", {"--files", "content"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A link to a file inside is published as that file's bytes; a linked folder is not walked.
  const fs::path folder = platformDir() / "1.0.0";
  EXPECT_EQ(ReadFile(folder / "inside.txt"), "alpha");
  EXPECT_EQ(ReadFile(folder / "sub/up.txt"), "alpha");
  // The published file is a copy, so it does not depend on a link target being present on the
  // server.
  EXPECT_FALSE(fs::is_symlink(folder / "inside.txt"));
  EXPECT_FALSE(fs::exists(folder / "linked-folder"));
  EXPECT_FALSE(fs::exists(folder / "inner-folder"));
  EXPECT_NE(run.output.find("--files content/linked-folder: a link to a folder, skipped"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("--files content/inner-folder: a link to a folder, skipped"), std::string::npos)
      << run.output;

  // A link that leads out of the folder, or nowhere, stops the release.
  struct Case {
    std::string target;    // of content-out/logo.png
    std::string expected;  // in the error line
  } cases[] = {
      {"../keys/release.key", "--files content-out/logo.png: a link to ../keys/release.key, outside content-out"},
      {(dir / "keys/release.key").string(),
       "--files content-out/logo.png: a link to " + (dir / "keys/release.key").string() + ", outside content-out"},
      {"../content-out-2/x", "--files content-out/logo.png: a link to ../content-out-2/x, outside content-out"},
      {"missing.png", "--files content-out/logo.png: a link to missing.png, which does not exist"},
  };
  // This folder's name begins with "content-out", so comparing paths as plain text would take it
  // for the inside of that folder. The file exists, which keeps the case apart from the missing
  // target.
  WriteFile(dir / "content-out-2/x", "x");
  for (const Case& c : cases) {
    // Started afresh for each case, because creating a link fails where one already stands.
    fs::remove_all(dir / "content-out");
    // A good file lies beside the bad link, which shows that the whole release is refused and not
    // just the link.
    WriteFile(dir / "content-out/a.txt", "alpha");
    fs::create_symlink(c.target, dir / "content-out/logo.png");
    ToolRun refused = Release("1.0.1", 1, "moduleA.so", {"--files", "content-out"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find(c.expected), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(platformDir() / "1.0.1"));
  }
}

TEST_F(PublishReleaseTest, EarlierReleaseTimesCountOnlyWhenSignedWithTheKeyAndNotFarAhead) {
  ASSERT_EQ(Release("1.0.0", 1, "moduleA.so").exitCode, 0);
  const fs::path sig = platformDir() / "1.0.0/versions.csv.sig";
  // The private key, so the test can sign statements itself just as the tool would.
  const std::string key = KeyOf(dir / "keys/release.key");
  const ReleaseStatement first = Statement("1.0.0");
  // A second key pair, for statements that are well formed but signed by someone else.
  ASSERT_EQ(Run({"keygen", "--out", "other"}).exitCode, 0);
  const std::string otherKey = KeyOf(dir / "other/release.key");
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // Copies the real statement and changes only its times, so platform, channel, version and
  // manifest still fit. Setting the expiry equal to the release time avoids adding to it, which
  // would overflow for the largest int64_t.
  auto restated = [&](int64_t released, const std::string& signer) {
    ReleaseStatement s = first;
    s.released = released;
    s.expires = released;
    return s.Signed(signer);
  };

  // Statements the release key did not sign are passed over, with a note naming them.
  for (int64_t forged : {int64_t{4000000000}, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(forged);
    // Replaces the statement of 1.0.0, the release the next one has to follow.
    WriteFile(sig, restated(forged, otherKey));
    fs::remove_all(platformDir() / "1.0.1");  // a version is published once: each pass publishes it anew
    ToolRun run = Release("1.0.1", 1, "moduleB.so");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("note: server/version/Android/1.0.0/versions.csv.sig: bad signature"),
              std::string::npos) << run.output;
    const ReleaseStatement second = Statement("1.0.1");
    // The time comes from the clock. If the forged statement had counted, the result would be at
    // least 4000000001, far outside the hour allowed here.
    EXPECT_GE(second.released, now);
    EXPECT_LT(second.released, now + 3600);
    EXPECT_EQ(second.expires - second.released, 30 * 24 * 3600);
  }

  // A signed one an hour ahead of the clock still orders the next release after it.
  WriteFile(sig, restated(now + 3600, key));
  ASSERT_EQ(Release("1.0.2", 1, "moduleB.so").exitCode, 0);
  // One second after the latest signed time: now + 3600 + 1. The clock is still behind that, so it
  // does not decide.
  EXPECT_EQ(Statement("1.0.2").released, now + 3601);

  // One more than a day ahead stops the release: launchers would refuse what follows it.
  const std::string list = ReadFile(platformDir() / "version.txt");
  for (int64_t ahead : {now + 2 * 24 * 3600, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(ahead);
    // Signed with the right key this time, so the statement is believed, and a time too far ahead
    // stops the run instead of being passed over.
    WriteFile(sig, restated(ahead, key));
    ToolRun run = Release("1.0.3", 1, "moduleB.so");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("orvane-publish: server/version/Android/1.0.0/versions.csv.sig: released at " +
                              std::to_string(ahead) + ", more than a day after now"),
              std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(platformDir() / "1.0.3"));
    EXPECT_EQ(ReadFile(platformDir() / "version.txt"), list);
  }
  // Taken out of version.txt, as the message says, it no longer orders what follows.
  WriteFile(platformDir() / "version.txt", R"([{"channel":1,"version":"1.0.2"},{"channel":1,"version":"1.0.1"}])");
  // The folder of 1.0.0 and its far-off statement are still on disk. Leaving it out of the list is
  // enough, so the list, not the folders, decides which releases are looked at.
  ASSERT_EQ(Release("1.0.3", 1, "moduleB.so").exitCode, 0);
  // The newest one still listed is 1.0.2 at now + 3601, so this release gets now + 3602.
  EXPECT_EQ(Statement("1.0.3").released, Statement("1.0.2").released + 1);
}

TEST_F(PublishReleaseTest, BadInputFailsNamingItAndWritesNothing) {
  WriteFile(dir / "not-a-module.so", "#!/bin/sh\n");
  WriteFile(dir / "bad.key", "not a key\n");
  // The C++ escape stands for one backslash, which Linux allows in a file name, so the file can
  // really be made.
  WriteFile(dir / "backslash/a\\b.txt", "x");
  WriteFile(dir / "newline/a\nb.txt", "x");
  // These two names would collide with the manifest and with a metadata bundle in the version
  // folder.
  WriteFile(dir / "reserved/versions.csv", "x");
  WriteFile(dir / "reserved-bundle/systemdll", "x");
  // ELF files the player could not load: another word size, another machine, an executable, a
  // header cut short.
  using Header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
  // Takes a good header, lets the caller alter one field and puts it back. The copies through
  // memcpy are needed because the string's bytes cannot be used as a Header object directly.
  auto changed = [](auto change) {
    std::string bytes = ElfHeader();
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    change(h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes + "body";
  };
  std::string otherClass = ElfHeader();
  // The class is a single byte at a fixed place in both header forms, so it can be set in the
  // string. It becomes the opposite of this build's word size.
  otherClass[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
  WriteFile(dir / "other-class.so", otherClass + "body");
  // Picks a machine this build is not for: x86-64 on ARM64, and ARM64 on anything else.
  WriteFile(dir / "other-machine.so", changed([](Header& h) { h.e_machine = h.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64; }));
  WriteFile(dir / "executable.so", changed([](Header& h) { h.e_type = ET_EXEC; }));
  // An ELF header has 52 bytes in its 32-bit form and 64 in its 64-bit form, so 20 bytes begin
  // correctly but end too early.
  WriteFile(dir / "cut.so", ElfHeader().substr(0, 20));
  struct Case {
    std::vector<std::string> args;  // replacing the defaults below
    std::string expected;           // in the error text
  };
  // Each case replaces a single default. The expected text is a part of the message, long enough
  // to tell which check refused the input.
  const std::vector<Case> cases{
      {{"--module", "missing.so"}, "--module missing.so: no such file"},
      {{"--module", "not-a-module.so"}, "not-a-module.so: not a shared library"},
      {{"--module", "content"}, "--module content: is a folder"},
      {{"--module", "other-class.so"}, sizeof(void*) == 8 ? "a 32-bit ELF file; the player loads 64-bit modules"
                                                          : "a 64-bit ELF file; the player loads 32-bit modules"},
      {{"--module", "other-machine.so"}, "other-machine.so: built for "},
      {{"--module", "executable.so"}, "not a shared library (ELF type 2, an executable)"},
      {{"--module", "cut.so"}, "not a shared library (ELF header cut short)"},
      {{"--version", "1/2"}, "--version \"1/2\""},
      {{"--version", ".."}, "--version \"..\""},
      {{"--version", "1..2"}, "must not hold \"..\""},
      {{"--version", "1.0 beta"}, "--version \"1.0 beta\""},
      {{"--version", "init"}, "--version \"init\""},
      {{"--platform", "../Android"}, "--platform \"../Android\""},
      {{"--key", "bad.key"}, "--key bad.key: not a key file"},
      {{"--files", "no-such-folder"}, "--files no-such-folder: no such folder"},
      {{"--files", "backslash"}, "refused path \"a\\b.txt\""},
      {{"--files", "newline"}, "refused path"},
      {{"--files", "reserved"}, "\"versions.csv\" is a name the release itself uses"},
      {{"--files", "reserved-bundle"}, "\"systemdll\" is a name the release itself uses"},
  };
  // Needed by the case that gives a folder as the module; without it the error would be that no
  // such file exists.
  fs::create_directories(dir / "content");
  WriteFile(dir / "module.so", FakeModule("m"));
  for (const Case& c : cases) {
    // Built anew for each case, so one case's bad value does not reach the next.
    std::map<std::string, std::string> options{{"--server", "server"}, {"--platform", "Android"}, {"--channel", "1"},
                                               {"--version", "1.0.0"},   {"--module", "module.so"},
                                               {"--key", "keys/release.key"}};
    std::vector<std::string> args{"release"};
    // Arguments are taken in pairs of name and value.
    for (size_t i = 0; i + 1 < c.args.size(); i += 2) options[c.args[i]] = c.args[i + 1];
    for (const auto& [name, value] : options) {
      args.push_back(name);
      args.push_back(value);
    }
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << c.expected << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.expected << "\n" << run.output;
    // All cases share the server folder, so anything written by one would also show in those after
    // it.
    EXPECT_FALSE(fs::exists(dir / "server/version/Android/version.txt")) << c.expected;
    EXPECT_FALSE(fs::exists(dir / "server/version/Android/1.0.0")) << c.expected;
  }

  // A version list that cannot be read is not overwritten.
  WriteFile(platformDir() / "version.txt", "{not json");
  // The inputs are good this time, so only the unreadable list can stop the run.
  ToolRun broken = Release("1.0.0", 1, "module.so");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.output.find("version.txt: not a JSON array"), std::string::npos) << broken.output;
  // The broken text is left for someone to look at; starting a new list would lose the entries it
  // held.
  EXPECT_EQ(ReadFile(platformDir() / "version.txt"), "{not json");
  EXPECT_FALSE(fs::exists(platformDir() / "1.0.0"));
}

// For WebGL the module is a WebAssembly side module: one is published; an ELF library, a wasm
// program and a file that is neither are refused, naming the file, and nothing is written. A side
// module is refused for a player platform as any file without an ELF header is.
TEST_F(PublishReleaseTest, WebGlTakesSideModulesOnlyAndOtherPlatformsRefuseThem) {
  // The length is given because the text begins with a zero byte; without it the string would end
  // up empty.
  const std::string wasm("\0asm\x01\0\0\0", 8);
  // The literal is split after \x08 because the "d" that follows is itself a hex digit and would
  // be read as part of the escape. The length 11 is three bytes plus the eight of "dylink.0".
  const std::string dylink = std::string("\0\x0a\x08" "dylink.0", 11) + std::string(1, '\0');
  WriteFile(dir / "side.wasm", wasm + dylink + "body");
  // The same header with a different section after it, so only the missing dylink section tells it
  // from side.wasm.
  WriteFile(dir / "program.wasm", wasm + std::string("\x01\x04\x01\x60\0\0", 6));
  WriteFile(dir / "module.so", FakeModule("m"));
  WriteFile(dir / "text.wasm", "not wasm at all");
  // The Release helper is bound to Android, so this one takes the platform as well.
  auto release = [&](const std::string& platform, const std::string& module) {
    return Run({"release", "--server", "server", "--platform", platform, "--channel", "1", "--version", "1.0.0",
                "--module", module, "--key", "keys/release.key"});
  };
  const struct {
    std::string module;
    std::string expected;
  } refused[] = {
      {"module.so", "module.so: an ELF shared library; a WebGL module is a WebAssembly side module"},
      {"program.wasm", "program.wasm: a WebAssembly module but not a side module (no dylink section)"},
      {"text.wasm", "text.wasm: not a WebAssembly module (no wasm header)"},
  };
  for (const auto& c : refused) {
    ToolRun run = release("WebGL", c.module);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.expected << "\n" << run.output;
    // The channel and version are the same in all runs, so a folder left by a refused one would
    // also block the good release at the end.
    EXPECT_FALSE(fs::exists(dir / "server/version/WebGL/1.0.0")) << c.module;
  }
  // The module WebGL accepts below is refused here, so the check depends on the platform and not
  // on the file alone.
  ToolRun android = release("Android", "side.wasm");
  EXPECT_EQ(android.exitCode, 1) << android.output;
  EXPECT_NE(android.output.find("side.wasm: not a shared library (no ELF header)"), std::string::npos) << android.output;

  ToolRun published = release("WebGL", "side.wasm");
  ASSERT_EQ(published.exitCode, 0) << published.output;
  // The bundle has the same name as on the other platforms, although it holds WebAssembly.
  EXPECT_TRUE(fs::exists(dir / "server/version/WebGL/1.0.0/hotupdatedll"));
}

// A real shared library built for the other CPU of the two the player is built for (x86-64 and
// ARM64, by the cross compiler): refused, naming both machines, and nothing is written.
TEST_F(PublishReleaseTest, AModuleBuiltForTheOtherCpuIsRefused) {
#ifndef ORVANE_FOREIGN_MODULE
  // Reported as skipped, so a machine without the cross compiler does not count the check as
  // passed.
  GTEST_SKIP() << "no compiler for the other CPU (crossbuild-essential-arm64, scripts/setup.sh)";
#else
  // Unlike the altered headers of the bad-input test, this is a complete library from a real
  // compiler.
  ToolRun run = Release("1.0.0", 1, ORVANE_FOREIGN_MODULE);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // Starts from a std::string because the machine names are string literals from the build, and
  // two literals cannot be added with +.
  EXPECT_NE(run.output.find(std::string("libForeign.so: built for ") + ORVANE_FOREIGN_MACHINE + "; the player runs on " +
                            ORVANE_OWN_MACHINE),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(platformDir() / "1.0.0"));
  // This is the first release in the folder, so even a version list must not have been started.
  EXPECT_FALSE(fs::exists(platformDir() / "version.txt"));
#endif
}

}  // namespace
}  // namespace PublishTest
