// A row's file brought by its deltas, against an update server on 127.0.0.1: the patch from the
// checked stored copy, else the compressed copy, else the plain file, each fallback one log line
// with its cause. Every case ends with the row's file stored or the old one kept, and nothing
// partial trusted.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "launcher/boot/BootFixture.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/net/HttpTool.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace {

namespace fs = std::filesystem;
namespace Format = Orvane::ReleaseFormat;
using Orvane::PatchIndex;
using Orvane::RowFetch;
using Way = RowFetch::Way;

std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string Md5(std::string_view bytes) { return Engine::Digest::Md5Hex(bytes); }

// Lines of words, as content compresses: about `size` bytes.
std::string WordLines(size_t size, uint32_t seed) {
  static const char* words[] = {"reel", "symbol", "spin", "wheel", "prize", "scale", "offset", "curve", "label", "tween"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "row " + std::to_string(random() % 100000) + ":";
    for (int i = 0; i < 6; ++i) text += std::string(" ") + words[random() % 10];
    text += "\n";
  }
  text.resize(size);
  return text;
}

class Host : public Engine::Script {};

Engine::Routine FetchThen(RowFetch::Request request, RowFetch::Result* result, bool* done) {
  co_await RowFetch::Fetch(std::move(request), result);
  *done = true;
}

// Holds a request of the server's until the test lets go: a transfer that stalls.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [this] { return opened_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
    }
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
};

class RowFetchDeltaTest : public BootTest::BootFixture {
 protected:
  static constexpr const char* Path = "content/table.txt";
  static constexpr const char* Version = "1.0.2";

  void SetUp() override {
    BootFixture::SetUp();
    Engine::Log::SetStderrMinimum(Engine::LogType::Exception);
    oldFile = WordLines(96 << 10, 1);
    newFile = oldFile;
    newFile.replace(newFile.size() / 3, 4, "EDIT");
    newFile.insert(newFile.size() / 2, "a line of 1.0.2\n");
    patch = Text(Orvane::DeltaCodec::MakePatch(Bytes(oldFile), Bytes(newFile)));
    copy = Text(Orvane::DeltaCodec::Compress(Bytes(newFile)));
  }
  void TearDown() override {
    gate.Open();
    RowFetch::UseDeltas(nullptr, "");
    BootFixture::TearDown();
  }

  std::string PatchName() const { return Format::PatchFile(Path, Md5(oldFile), Md5(newFile)); }
  std::string CopyName() const { return Format::CompressedFile(Path, Md5(newFile)); }
  std::string Stored() const { return (fs::path(data) / Path).string(); }

  // The data folder holding `stored` as the row's file of the local manifest (which names the
  // old file), the server release 1.0.2 with its three ways, and its deltas in use.
  void World(const std::string& stored) {
    TestSupport::WriteFile(Stored(), stored);
    WriteLocalManifest(BootTest::Manifest("1.0.1", {{Path, oldFile, "1.0.1"}}));
    Orvane::GloablVersionTool::localVersionInfo = Orvane::GloablVersionTool::ParseVersionInfo(
        TestSupport::ReadFile(fs::path(data) / "versions.csv"));
    server.Put(std::string(Version) + "/" + Path, newFile);
    server.Put(std::string(Version) + "/" + CopyName(), copy);
    ServePatch(patch);
  }
  // Serves `bytes` as the patch, the index listing their size.
  void ServePatch(const std::string& bytes) {
    server.Put(std::string(Version) + "/" + PatchName(), bytes);
    PatchIndex index;
    index.version = Version;
    index.rows.push_back({Path, Md5(newFile), newFile.size(), copy.size(), {{Md5(oldFile), bytes.size()}}});
    RowFetch::UseDeltas(std::make_shared<PatchIndex>(*PatchIndex::Read(index.Text())), Folder());
  }
  std::string Folder() const {
    return server.Base() + "/version/" + BootTest::PlatformName + "/" + Version;
  }

  RowFetch::Result Fetch(int windowLogMax = Orvane::DeltaDecoder::DefaultWindowLogMax) {
    RowFetch::Request request;
    request.row = std::make_shared<Orvane::VersionFileInfo>(Path, Md5(newFile), newFile.size(), Version);
    request.address = Folder() + "/" + Path;
    request.windowLogMax = windowLogMax;
    request.progress = [this](uint64_t done, uint64_t total) { progress.emplace_back(done, total); };
    RowFetch::Result result;
    bool done = false;
    Engine::GameObject::Create("Host").AddComponent<Host>()->StartCoroutine(FetchThen(std::move(request), &result, &done));
    EXPECT_TRUE(EngineTest::RunFramesUntil([&] { return done; }, 30));
    return result;
  }

  // The files of the data folder's content/ folder.
  std::vector<std::string> Content() const { return Listing((fs::path(data) / "content").string()); }
  size_t Asked(const std::string& name) const { return server.Count(std::string(Version) + "/" + name); }

  std::string oldFile, newFile, patch, copy;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  Gate gate;
};

TEST_F(RowFetchDeltaTest, EachWayFallsToTheNextWithOneLineAndTheRowsFileIsStored) {
  std::string damagedPatch = patch;
  damagedPatch[damagedPatch.size() / 2] ^= 0x11;
  std::string otherFile = newFile;  // the same size, another MD5
  otherFile[100] ^= 0x20;
  const std::string wrongPatch = Text(Orvane::DeltaCodec::MakePatch(Bytes(oldFile), Bytes(otherFile)));
  std::string damagedStored = oldFile;
  damagedStored[5] ^= 1;
  struct Case {
    const char* name;
    std::function<void()> serve;  // what the server does differently
    std::string stored = {};                        // the stored copy; empty: the old file
    int windowLogMax = Orvane::DeltaDecoder::DefaultWindowLogMax;
    Way way;
    std::vector<std::string> lines;  // each logged once, in this order
  };
  const std::string noPatchAsked = "content/table.txt: no patch (the stored copy is not the file its local row names)";
  const Case cases[] = {
      {"a patch from the stored base", {}, {}, 27, Way::Patch, {"content/table.txt: came as a patch, "}},
      {"a base that no longer matches its row: no patch asked for", {}, damagedStored, 27, Way::Compressed,
       {noPatchAsked, "content/table.txt: came as a compressed file, "}},
      {"a base of another size than its row", {}, oldFile.substr(0, oldFile.size() - 10), 27, Way::Compressed,
       {noPatchAsked, "content/table.txt: came as a compressed file, "}},
      {"a patch the server does not have", [&] { server.Put(std::string(Version) + "/" + PatchName(), "gone", 404); },
       {}, 27, Way::Compressed, {"content/table.txt: the patch from ", "failed: ", "; the compressed file instead"}},
      {"a damaged patch", [&] { ServePatch(damagedPatch); },
       {}, 27, Way::Compressed, {"refused: damaged", "; the compressed file instead"}},
      {"a patch to a file of another MD5", [&] { ServePatch(wrongPatch); },
       {}, 27, Way::Compressed, {"do not match the manifest row", "; the compressed file instead"}},
      {"a damaged patch and a damaged copy", [&] {
         ServePatch(damagedPatch);
         server.Put(std::string(Version) + "/" + CopyName(), damagedPatch);
       }, {}, 27, Way::Plain, {"; the compressed file instead", "; the plain file instead"}},
      // Both need a window of 128 KiB; the cap is 64 KiB.
      {"a patch over the memory cap", {}, {}, 16, Way::Plain,
       {"the patch from ", "refused: it asks for a window beyond the decoder's memory cap", "; the compressed file instead",
        "; the plain file instead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World(c.stored.empty() ? oldFile : c.stored);
    if (c.serve) c.serve();
    const size_t patchesBefore = Asked(PatchName()), copiesBefore = Asked(CopyName()), plainBefore = Asked(Path);
    const size_t linesBefore = Logs().size();
    RowFetch::Result result = Fetch(c.windowLogMax);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.way, c.way);
    EXPECT_EQ(Text(result.bytes), newFile);
    EXPECT_EQ(TestSupport::ReadFile(Stored()), newFile);
    EXPECT_EQ(Content(), std::vector<std::string>{"table.txt"}) << "no part or temporary file left";
    // The ways asked: the patch unless no base was there, the copy unless the patch served, the
    // plain file only last.
    EXPECT_EQ(Asked(PatchName()) - patchesBefore, c.stored.empty() ? 1u : 0u);
    EXPECT_EQ(Asked(CopyName()) - copiesBefore, c.way == Way::Patch ? 0u : 1u);
    EXPECT_EQ(Asked(Path) - plainBefore, c.way == Way::Plain ? 1u : 0u);
    const uint64_t wayBytes = c.way == Way::Patch ? patch.size() : c.way == Way::Compressed ? copy.size() : newFile.size();
    EXPECT_GE(result.transferred, wayBytes);
    EXPECT_EQ(progress.back(), std::make_pair(wayBytes, wayBytes)) << "progress counts the way's own bytes";
    std::vector<std::string> logged;
    for (size_t i = linesBefore; i < Logs().size(); ++i)
      if (Logs()[i].message.starts_with("content/table.txt: ")) logged.push_back(Logs()[i].message);
    size_t at = 0;
    for (const std::string& part : c.lines) {
      while (at < logged.size() && logged[at].find(part) == std::string::npos) ++at;
      EXPECT_LT(at, logged.size()) << "no line with \"" << part << "\" in order: " << ::testing::PrintToString(logged);
    }
    // One line per fallback (or patch not asked for), and one for a file that came as a delta.
    EXPECT_EQ(logged.size(), c.way == Way::Patch ? 1u : 2u) << ::testing::PrintToString(logged);
    progress.clear();
  }
}

TEST_F(RowFetchDeltaTest, AStalledPatchGivesWayToTheCompressedCopy) {
  World(oldFile);
  server.OnRequest(std::string(Version) + "/" + PatchName(), [this] { gate.Wait(); });
  Orvane::HttpTool* http = Orvane::HttpTool::Instance();
  http->lowSpeedTime = 1;  // the stall limit's window: 1 s keeps the test short
  RowFetch::Result result = Fetch();
  gate.Open();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.way, Way::Compressed);
  EXPECT_EQ(TestSupport::ReadFile(Stored()), newFile);
  EXPECT_EQ(Lines("; the compressed file instead").size(), 1u);
  EXPECT_EQ(Content(), std::vector<std::string>{"table.txt"}) << "a stall before any byte keeps nothing";
}

TEST_F(RowFetchDeltaTest, WhenEveryWayIsCutTheOldFileStaysAndTheNextFetchResumesThePatch) {
  World(oldFile);
  server.PutCut(std::string(Version) + "/" + PatchName(), patch, patch.size() / 2);
  server.PutCut(std::string(Version) + "/" + CopyName(), copy, copy.size() / 2);
  server.PutCut(std::string(Version) + "/" + Path, newFile, newFile.size() / 2);
  RowFetch::Result failed = Fetch();
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("content/table.txt from "), std::string::npos) << failed.error;
  EXPECT_EQ(TestSupport::ReadFile(Stored()), oldFile) << "the old file is kept";
  const std::string stored = "table.txt.";
  EXPECT_EQ(Content(), (std::vector<std::string>{"table.txt", stored + Md5(oldFile) + "-" + Md5(newFile) + ".patch.part",
                                                 stored + Md5(newFile) + ".part", stored + Md5(newFile) + ".zst.part"}))
      << "each cut way keeps what arrived, and no decoded file is left";

  // The server is whole again: the patch resumes where it was cut.
  server.PutCut(std::string(Version) + "/" + PatchName(), patch, patch.size());
  RowFetch::Result resumed = Fetch();
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_EQ(resumed.way, Way::Patch);
  EXPECT_EQ(TestSupport::ReadFile(Stored()), newFile);
  EXPECT_EQ(server.Ranges(std::string(Version) + "/" + PatchName()).back(), "bytes=" + std::to_string(patch.size() / 2) + "-");
  EXPECT_EQ(resumed.transferred, patch.size() - patch.size() / 2) << "only the rest came";
  EXPECT_EQ(Content(), std::vector<std::string>{"table.txt"}) << "the other ways' parts go with the fetch";
}

TEST_F(RowFetchDeltaTest, WithoutARowInTheIndexOnlyThePlainFileIsAsked) {
  World(oldFile);
  RowFetch::UseDeltas(std::make_shared<PatchIndex>(*PatchIndex::Read(R"({"format":1,"version":"1.0.2","rows":[]})")), Folder());
  const size_t linesBefore = Logs().size();
  RowFetch::Result result = Fetch();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.way, Way::Plain);
  EXPECT_EQ(result.transferred, newFile.size());
  EXPECT_EQ(Asked(PatchName()) + Asked(CopyName()), 0u);
  EXPECT_EQ(Logs().size(), linesBefore) << "no way fell back, nothing to say";
}

}  // namespace
