// release's deltas: compressed copies and patches from the last --delta-from releases in the
// version's delta/ folder, listed by the index the statement names, each decoding to its file;
// verify applies them all.

#include <random>

#include "engine/data/Digest.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/fetch/DeltaCodec.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

namespace Format = Orvane::ReleaseFormat;
using Orvane::PatchIndex;
using Orvane::ReleaseStatement;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Module code as a build makes it, more or less: 192 KiB of bytes that zstd compresses somewhat.
std::string Code(uint32_t seed) {
  // The standard fixes the mt19937 sequence for a seed, so the same seed gives the same bytes in
  // each run, and the patches made from them can be compared byte for byte.
  std::mt19937 random(seed);
  std::string code;
  while (code.size() < (192 << 10)) {
    // About one draw in seven gives bits 8 to 15 of v as a noise byte; the others pick one of six
    // fixed bytes, which is what makes the text compressible. For v = 8, 8 % 7 is 1 and the byte
    // is 0x89; for v = 14 the remainder is 0 and 14 >> 8 gives 0.
    const uint32_t v = random();
    code.push_back(static_cast<char>(v % 7 == 0 ? v >> 8 : "\x48\x89\xe5\x0f\x1f\xc3\x90"[v % 7]));
  }
  return code;
}

// Prepares four modules whose likeness is known, then gives the tests ways to read back what a
// release left in its version folder. Tests publish through Release, read the row of the module
// with Index and ModuleRow, and decode the delta files it describes with Apply. Releases have to
// be published oldest first, because patches are made from the releases already on the server.
class PublishDeltaTest : public PublishFixture {
 protected:
  void SetUp() override {
    PublishFixture::SetUp();
    code = Code(1);
    WriteModule("1.0.0", code);
    std::string changed = code;
    // The replacement is 16 bytes long like the part it covers, so 1.0.1 keeps the size of 1.0.0
    // and nothing after the middle moves.
    changed.replace(changed.size() / 2, 16, "a small change..");
    WriteModule("1.0.1", changed);
    // An insertion, on top of the change of 1.0.1: the 15 bytes go in at 196608 / 3 = 65536 and
    // shift all that follows, so a patch must find moved content and not just compare equal
    // offsets.
    changed.insert(changed.size() / 3, "and another one");
    WriteModule("1.0.2", changed);
    // Another seed shares the byte mix but no long runs with the other modules, so a patch from
    // them has next to nothing to reuse.
    WriteModule("other", Code(2));
  }
  void WriteModule(const std::string& name, const std::string& body) { WriteFile(dir / (name + ".so"), FakeModule(body)); }

  fs::path Folder(const std::string& version) const { return platformDir() / version; }
  std::string Md5Of(const std::string& version, const std::string& path) const {
    return Engine::Digest::Md5FileHex((Folder(version) / path).string());
  }
  PatchIndex Index(const std::string& version) const {
    std::string why;
    std::optional<PatchIndex> index = PatchIndex::Read(ReadFile(Folder(version) / Format::PatchIndexFile), &why);
    // A throw ends the test with the version and the reason; a gtest ASSERT cannot be used in a
    // helper that returns a value.
    if (!index) throw std::runtime_error(version + ": " + why);
    return *index;
  }
  // Returns a reference into the given index. With a temporary, as in
  // ModuleRow(Index(...)).patches, it is good until the end of that full expression; to keep the
  // row, keep the index in a variable first.
  const PatchIndex::Row& ModuleRow(const PatchIndex& index) const {
    for (const PatchIndex::Row& row : index.rows)
      if (row.path == "hotupdatedll") return row;
    throw std::runtime_error("no module row");
  }
  // Decodes a delta file of `version` (from the file `base`, or alone) and returns its bytes.
  std::string Apply(const std::string& version, const std::string& name, const std::string& base, uint64_t size) const {
    Orvane::DeltaDecoder decoder(size, base);
    std::string out;
    // Feed gets the whole delta at once and hands out the decoded bytes in pieces, which are
    // collected here. Both Feed and Finish report by text, with "" for no fault, so both results
    // are checked.
    const std::string why = decoder.Feed(ReadFile(Folder(version) / name), [&](std::span<const uint8_t> piece) {
      out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return true;
    });
    EXPECT_EQ(why, "");
    EXPECT_EQ(decoder.Finish(), "");
    return out;
  }

  std::string code;
};

// Publishes three releases and checks the last one from three sides: the signed statement covers
// the index, each delta the index lists decodes to the module, and the folder holds exactly the
// listed files.
TEST_F(PublishDeltaTest, AReleaseHoldsPatchesFromTheLastReleasesAndTheIndexItsStatementNames) {
  ASSERT_EQ(Release("1.0.0", 1, "1.0.0.so").exitCode, 0);
  ASSERT_EQ(Release("1.0.1", 1, "1.0.1.so").exitCode, 0);
  ToolRun run = Release("1.0.2", 1, "1.0.2.so");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const PatchIndex index = Index("1.0.2");
  ReleaseStatement statement = *ReleaseStatement::Read(ReadFile(Folder("1.0.2") / "versions.csv.sig"), publicKey);
  // The statement is checked against the index file's raw bytes, not against the parsed index, so
  // a change in layout alone would break the match.
  EXPECT_TRUE(statement.CoversPatchIndex(ReadFile(Folder("1.0.2") / Format::PatchIndexFile)));
  EXPECT_EQ(index.version, "1.0.2");
  const PatchIndex::Row& row = ModuleRow(index);
  const std::string module = ReadFile(Folder("1.0.2") / "hotupdatedll");
  EXPECT_EQ(row.md5, Md5Of("1.0.2", "hotupdatedll"));
  EXPECT_EQ(row.size, module.size());
  // The module bundle holds its image uncompressed; its copy is compressed.
  EXPECT_GT(module.size(), code.size());
  // A compressed size of 0 stands for no compressed copy, as the loop over the rows below also
  // reads it. The test stops here then, since the next line opens that file.
  ASSERT_GT(row.compressed, 0u);
  EXPECT_EQ(Apply("1.0.2", Format::CompressedFile("hotupdatedll", row.md5), "", row.size), module);
  // A patch from each earlier module, small beside the compressed copy, each giving the module.
  ASSERT_EQ(row.patches.size(), 2u);
  for (const char* earlier : {"1.0.1", "1.0.0"}) {
    SCOPED_TRACE(earlier);
    const std::string base = ReadFile(Folder(earlier) / "hotupdatedll");
    // A patch is looked up by the MD5 of the file it starts from, not by version number, so the
    // content of the earlier module is hashed here.
    const PatchIndex::Patch* patch = row.From(Engine::Digest::Md5Hex(base));
    ASSERT_TRUE(patch);
    // Five times the patch must stay below the compressed copy, that is, under 20 per cent: beside
    // a copy of 100000 bytes the patch may have at most 19999.
    EXPECT_LT(patch->size * 5, row.compressed) << "a small change makes a patch of a few per cent";
    const std::string name = Format::PatchFile("hotupdatedll", patch->base, row.md5);
    EXPECT_EQ(fs::file_size(Folder("1.0.2") / name), patch->size);
    EXPECT_EQ(Apply("1.0.2", name, base, row.size), module);
  }
  EXPECT_NE(run.output.find("release: deltas: patches from 1.0.1, 1.0.0 (--delta-from 3)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("release:   hotupdatedll: compressed "), std::string::npos) << run.output;

  // The index names every file of delta/, and nothing else is there.
  std::set<std::string> named{Format::PatchIndexFile};
  // The index file was put in the set at the start, because no row lists it although it lies in
  // the same folder.
  for (const PatchIndex::Row& r : index.rows) {
    if (r.compressed) named.insert(Format::CompressedFile(r.path, r.md5));
    for (const PatchIndex::Patch& p : r.patches) named.insert(Format::PatchFile(r.path, p.base, r.md5));
  }
  std::set<std::string> present;
  for (const auto& e : fs::recursive_directory_iterator(Folder("1.0.2") / Format::DeltaFolder))
    if (e.is_regular_file()) present.insert(e.path().lexically_relative(Folder("1.0.2")).generic_string());
  EXPECT_EQ(present, named);

  ToolRun verify = Run({"verify", "server", "--release-pub", "keys/release.pub"});
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
}

// Each release differs from the last in its delta options or its module, so the order matters:
// --delta-from 1 compares with whichever version was published just before.
TEST_F(PublishDeltaTest, DeltaFromSaysHowManyReleasesBackAndAPatchIsKeptOnlyWhenSmall) {
  ASSERT_EQ(Release("1.0.0", 1, "1.0.0.so").exitCode, 0);
  ASSERT_EQ(Release("1.0.1", 1, "1.0.1.so").exitCode, 0);
  ASSERT_EQ(Release("1.0.2", 1, "1.0.2.so", {"--delta-from", "1"}).exitCode, 0);
  EXPECT_EQ(ModuleRow(Index("1.0.2")).patches.size(), 1u);
  EXPECT_TRUE(ModuleRow(Index("1.0.2")).From(Md5Of("1.0.1", "hotupdatedll"))) << "only from the one before";

  ASSERT_EQ(Release("1.0.3", 1, "1.0.2.so", {"--delta-from", "0"}).exitCode, 0);
  EXPECT_TRUE(ModuleRow(Index("1.0.3")).patches.empty()) << "0: the compressed copies only";
  EXPECT_GT(ModuleRow(Index("1.0.3")).compressed, 0u);

  // A module with nothing in common: its patch is nearly the compressed copy, and not kept.
  ToolRun other = Release("1.0.4", 1, "other.so", {"--delta-from", "1"});
  ASSERT_EQ(other.exitCode, 0) << other.output;
  EXPECT_TRUE(ModuleRow(Index("1.0.4")).patches.empty());
  EXPECT_NE(other.output.find(" of the compressed copy, not kept)"), std::string::npos) << other.output;

  ToolRun none = Release("1.0.5", 1, "1.0.0.so", {"--no-deltas"});
  ASSERT_EQ(none.exitCode, 0) << none.output;
  EXPECT_FALSE(fs::exists(Folder("1.0.5") / Format::DeltaFolder));
  // Without deltas the statement names no index either, so nothing points to a delta/ folder that
  // is not there.
  EXPECT_FALSE(ReleaseStatement::Read(ReadFile(Folder("1.0.5") / "versions.csv.sig"), publicKey)->patchIndexSha256);
  // Both calls may use the version 1.0.6 because neither is expected to publish it.
  EXPECT_NE(Release("1.0.6", 1, "1.0.0.so", {"--no-deltas", "--delta-from", "2"}).exitCode, 0) << "one or the other";
  EXPECT_NE(Release("1.0.6", 1, "1.0.0.so", {"--delta-from", "17"}).exitCode, 0);
}

TEST_F(PublishDeltaTest, AnEarlierDeltaIsTakenAgainOnlyWhenItDecodesToItsFile) {
  ASSERT_EQ(Release("1.0.0", 1, "1.0.0.so").exitCode, 0);
  ASSERT_EQ(Release("1.0.1", 1, "1.0.1.so").exitCode, 0);
  // The name is made from the MD5 of the base and of the result. 1.0.2 below republishes the
  // module of 1.0.1, so its patch from 1.0.0 has this same name in another folder.
  const std::string name =
      Format::PatchFile("hotupdatedll", Md5Of("1.0.0", "hotupdatedll"), Md5Of("1.0.1", "hotupdatedll"));
  const std::string made = ReadFile(Folder("1.0.1") / name);
  // The same module again as 1.0.2: 1.0.1's patch from 1.0.0 serves as it is.
  ToolRun again = Release("1.0.2", 1, "1.0.1.so");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("kept from before"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFile(Folder("1.0.2") / name), made);

  // Damaged in 1.0.2's folder, it is made anew for 1.0.3, not carried on.
  std::string damaged = made;
  // Flipping one bit keeps the file's size, so comparing sizes would miss the damage and decoding
  // is what shows it.
  damaged[damaged.size() / 2] ^= 0x08;
  WriteFile(Folder("1.0.2") / name, damaged);
  // The copy in 1.0.1 is damaged too, so no good patch of this name is left on the server and
  // 1.0.3 has to make its own.
  WriteFile(Folder("1.0.1") / name, damaged);
  ToolRun fresh = Release("1.0.3", 1, "1.0.1.so");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
  EXPECT_EQ(ReadFile(Folder("1.0.3") / name), made) << "zstd makes the same patch from the same files";
  ToolRun verify = Run({"verify", "server", "--release-pub", "keys/release.pub"});
  // Publishing 1.0.3 does not mend the folders of earlier versions, so verify still fails, and it
  // names the damaged file with its version.
  EXPECT_NE(verify.exitCode, 0);
  EXPECT_NE(verify.output.find("1.0.2/" + name + ": does not give hotupdatedll"), std::string::npos) << verify.output;
}

TEST_F(PublishDeltaTest, VerifyFindsDeltasThatLaunchersWouldRefuse) {
  ASSERT_EQ(Release("1.0.0", 1, "1.0.0.so").exitCode, 0);
  ASSERT_EQ(Release("1.0.1", 1, "1.0.1.so").exitCode, 0);
  const std::string md5 = Md5Of("1.0.1", "hotupdatedll");
  const fs::path copy = Folder("1.0.1") / Format::CompressedFile("hotupdatedll", md5);
  const fs::path index = Folder("1.0.1") / Format::PatchIndexFile;
  // The good bytes are kept to undo each case's damage.
  const std::string copyBytes = ReadFile(copy), indexBytes = ReadFile(index);
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string problem;  // part of the line verify prints
  };
  // The lambdas hold references to the locals above and run later, inside the loop, so those
  // locals must outlive the table.
  const Case cases[] = {
      {"a missing copy", [&] { fs::remove(copy); }, "1.0.1/" + Format::CompressedFile("hotupdatedll", md5) + ": missing"},
      {"a copy cut short", [&] { WriteFile(copy, copyBytes.substr(0, copyBytes.size() - 1)); }, "the patch index says"},
      {"an index other than the statement names", [&] { WriteFile(index, indexBytes + "\n"); },
       "1.0.1/delta/index.json: not the bytes its statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    ToolRun verify = Run({"verify", "server", "--release-pub", "keys/release.pub"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.output.find(c.problem), std::string::npos) << verify.output;
    // Both files are written back whichever one was damaged, which also brings back a removed
    // copy. Each case thus starts from a sound server.
    WriteFile(copy, copyBytes);
    WriteFile(index, indexBytes);
  }
  // With everything restored verify passes, so the failures above came from the damage and not
  // from the release itself.
  EXPECT_EQ(Run({"verify", "server", "--release-pub", "keys/release.pub"}).exitCode, 0);
}

// The release itself would not make a file named x.txt; the name is refused for its folder, since
// delta/ has to hold just what the index lists.
TEST_F(PublishDeltaTest, ContentMayNotLieInTheDeltaFolder) {
  WriteFile(dir / "content/delta/x.txt", "x");
  ToolRun run = Release("1.0.0", 1, "1.0.0.so", {"--files", "content"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("\"delta/x.txt\" is a name the release itself uses"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace PublishTest
