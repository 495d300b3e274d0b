// The launch with deltas: the update check takes the patch index its release statement names,
// after the manifest, and the module comes as a patch from the stored one; an index that is
// missing, other than the statement names or unreadable only means no deltas.
#include <gtest/gtest.h>

#include "engine/bundle/BundleWriter.h"
#include "launcher/boot/BootFixture.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/fetch/RowFetch.h"

namespace {

namespace fs = std::filesystem;
namespace Format = Orvane::ReleaseFormat;
using BootTest::Manifest;

// A view, not a copy: the text must outlive the span, so the callers here pass strings that are
// members of the fixture.
std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string Md5(std::string_view bytes) { return Engine::Digest::Md5Hex(bytes); }

// A module bundle as orvane-publish makes it: the image stored, not deflated.
std::string StoredBundle(std::string_view image) {
  Engine::BundleWriter writer;
  // Stored bytes keep a small change in the image small in the bundle too, and so the patch small.
  // Deflated, the same change could alter much of the stream after it.
  writer.deflate = false;
  writer.AddText("HotUpdate.dll", image);
  return Text(writer.Write());
}

class LaunchDeltaTest : public BootTest::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    std::string image;
    // Adds lines until the image has at least 48 KiB. The multiplication scatters the numbers (0,
    // 919, 838 and so on), so the lines are not all alike.
    for (int i = 0; image.size() < (48 << 10); ++i) image += "symbol " + std::to_string(i * 7919 % 1000) + " of the reel\n";
    oldImage = image;
    // The replacement edits `image` itself, so the old image has to be copied first. Six
    // characters take the place of six: both images have the same size and differ only in the
    // middle.
    newImage = image.replace(image.size() / 2, 6, "CHANGE");
    oldBundle = StoredBundle(oldImage);
    newBundle = StoredBundle(newImage);
    patch = Text(Orvane::DeltaCodec::MakePatch(Bytes(oldBundle), Bytes(newBundle)));
  }
  void TearDown() override {
    // The deltas in use are held by RowFetch, outside the fixture, and would otherwise outlast the
    // test.
    Orvane::RowFetch::UseDeltas(nullptr, "");
    LaunchFixture::TearDown();
  }

  // The name holds the MD5 of the base and of the result, so it fits only this pair of bundles.
  // The server's file and the counts of requests both use it.
  std::string PatchName() const { return Format::PatchFile("hotupdatedll", Md5(oldBundle), Md5(newBundle)); }
  std::string IndexText() const {
    Orvane::PatchIndex index;
    index.version = "1.0.1";
    // The row offers no compressed copy (0) and a single patch, from the old bundle, with the size
    // the server really delivers.
    index.rows.push_back({"hotupdatedll", Md5(newBundle), newBundle.size(), 0, {{Md5(oldBundle), patch.size()}}});
    return index.Text();
  }

  // The stored module is the old bundle, as the local manifest says; release 1.0.1 has the new
  // one, the patch to it, and `index` at delta/index.json, its statement naming `named`.
  void World(const std::string& index, const std::optional<std::string>& named) {
    StandardSetUp();
    TestSupport::WriteFile(fs::path(data) / "hotupdatedll", oldBundle);
    WriteLocalManifest(Manifest("1.0.0", {{"hotupdatedll", oldBundle, "1.0.0"}}));
    const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", newBundle, "1.0.1"}});
    server.Put("1.0.1/versions.csv", manifest);
    // The digest is taken from `named`, not from `index`, so that a case can serve other bytes
    // than the statement covers. Without `named`, the statement mentions no index.
    server.Put("1.0.1/versions.csv.sig", BootTest::Statement("1.0.1", manifest, [&](Orvane::ReleaseStatement& s) {
                 if (named) s.patchIndexSha256 = Engine::Digest::Sha256Hex(*named);
               }));
    server.Put("1.0.1/hotupdatedll", newBundle);
    // The patch is on the server in every case, so a count of zero means that it was not asked
    // for, not that it was missing.
    server.Put("1.0.1/" + PatchName(), patch);
    server.Put("1.0.1/delta/index.json", index);
  }

  std::string oldImage, newImage, oldBundle, newBundle, patch;
};

TEST_F(LaunchDeltaTest, TheModuleComesAsAPatchFromTheStoredOne) {
  World(IndexText(), IndexText());
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), newImage);
  // What is stored is the complete new bundle, not the patch, byte for byte as a plain download
  // would have left it.
  EXPECT_EQ(TestSupport::ReadFile(fs::path(data) / "hotupdatedll"), newBundle);
  EXPECT_EQ(server.Count("1.0.1/delta/index.json"), 1u);
  EXPECT_EQ(server.Count("1.0.1/" + PatchName()), 1u);
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 0u) << "the plain module is not asked";
  EXPECT_EQ(server.Targets("1.0.1/delta/index.json"), std::vector<std::string>{"/ClientUpdate/version/StandaloneLinux64/1.0.1/delta/index.json"})
      << "asked without a time stamp: the index never changes, caches may keep it";
  EXPECT_EQ(Lines("hotupdatedll: came as a patch, " + std::to_string(patch.size()) + " bytes").size(), 1u);
  // The size logged here is that of the image inside the bundle, not of the bundle or the patch.
  EXPECT_EQ(Lines("hotdll  size:" + std::to_string(newImage.size())).size(), 1u);
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"hotupdatedll", "launcher-state.json", "newest-release.sig",
                                                     "versions.csv"}))
      << "no part or temporary file left";
  EXPECT_EQ(LaunchReport::Get().downloadedBytes, patch.size()) << "the progress counts the bytes of the patch";
}

TEST_F(LaunchDeltaTest, AnIndexThatIsMissingOtherOrUnreadableOnlyMeansNoDeltas) {
  const std::string index = IndexText();
  struct Case {
    const char* name;
    std::string served;                // delta/index.json
    std::optional<std::string> named;  // what the statement names
    int status;
    std::string line;  // logged once; "" when no index is asked for
  };
  // In the unreadable case the same bytes are served and named, so the digest matches and it is
  // the reading of the index that fails. In the case before it, one added space makes the text a
  // byte longer, hence the size + 1 in the expected line.
  const Case cases[] = {
      {"not on the server", index, index, 404, "delta/index.json of 1.0.1 could not be fetched ("},
      {"other bytes than the statement names", index + " ", index, 200,
       "delta/index.json of 1.0.1 (" + std::to_string(index.size() + 1) + " bytes) does not match its signed release statement"},
      {"unreadable", "{\"format\":7}", "{\"format\":7}", 200, "delta/index.json of 1.0.1: patch index of unknown format 7; no deltas"},
      {"a statement that names none", index, std::nullopt, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World(c.served, c.named);
    // Has to follow World, which puts the index on the server as found; this replaces that answer
    // with the case's status.
    if (c.status != 200) server.Put("1.0.1/delta/index.json", c.served, c.status);
    // The server counts across all passes of the loop, so each case compares with the counts taken
    // just before its launch. The log lines are handled the same way.
    const size_t indexBefore = server.Count("1.0.1/delta/index.json"), plainBefore = server.Count("1.0.1/hotupdatedll");
    const bool asked = !c.line.empty();
    const size_t linesBefore = asked ? Lines(c.line).size() : 0;
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(HandedImage(), newImage) << "the release is taken all the same";
    EXPECT_EQ(server.Count("1.0.1/delta/index.json") - indexBefore, asked ? 1u : 0u) << "asked once, or not at all";
    // Needs no earlier count: no case may ask for the patch, so the total stays zero throughout
    // the loop.
    EXPECT_EQ(server.Count("1.0.1/" + PatchName()), 0u);
    EXPECT_EQ(server.Count("1.0.1/hotupdatedll") - plainBefore, 1u);
    if (asked) EXPECT_EQ(Lines(c.line).size() - linesBefore, 1u);
    // Whatever kept the index from being used, no deltas are left in force after the launch, so
    // later fetches take plain files as well.
    EXPECT_FALSE(Orvane::RowFetch::Deltas());
    Restart();
  }
}

}  // namespace
