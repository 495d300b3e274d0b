/*
 * Checks how a game's file manifest is read, compared and written back, working on real files in a
 * temporary folder. A read from the folder or from text leaves its result in one of two static
 * fields, local or remote, and the download sets are worked out from those two fields, so the
 * tests load manifests before they ask for a set. Recording a download changes the local manifest
 * and stores it, which is checked by reading the file again. Log lines are captured so that
 * messages can be compared as well as results.
 */
#include "launcher/version/GloablVersionTool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"

namespace {

using Orvane::GloablVersionTool;
using Orvane::VersionFileInfo;
using Orvane::VersionInfo;

// Gives a test its own folder and two null manifests. The manifests, the data path and the log
// sinks are shared by the whole process, so whatever one test left in them would otherwise reach
// the next.
class GloablVersionToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "versiontool-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the buffer itself, so pattern holds the real
    // folder name only after this call and dir_ must be taken from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // NeedCopy and UpdateLocalVersion take no folder argument; they find the files through this
    // path.
    Engine::Platform::persistentDataPath(dir_);
    GloablVersionTool::localVersionInfo = nullptr;
    GloablVersionTool::remoteVersionInfo = nullptr;
    Engine::Log::SetStderr(false);
    // The sink captures this, so TearDown has to remove it before the fixture is destroyed, or a
    // later log call would write into a dead object.
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) { lines_.push_back(e.message); });
  }
  void TearDown() override {
    Engine::Log::RemoveSink(sink_);
    Engine::Log::SetStderr(true);
    GloablVersionTool::localVersionInfo = nullptr;
    GloablVersionTool::remoteVersionInfo = nullptr;
    std::filesystem::remove_all(dir_);
  }
  // Replaces any earlier content. Binary mode keeps CR and LF bytes as given, and the temporary
  // stream closes at the end of the statement, so the file is complete before the next read.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  std::string dir_;
  std::vector<std::string> lines_;
  int sink_ = 0;
};

using Lines = std::vector<std::string>;

// The files are checked in a fixed order, config.bytes before versions.csv, and the check stops at
// the first one missing: with both absent, just one line is logged.
TEST_F(GloablVersionToolTest, NeedCopyNamesTheFirstMissingFile) {
  EXPECT_TRUE(GloablVersionTool::NeedCopy());
  EXPECT_EQ(lines_, Lines{"config.bytes不存在，需要拷贝"});

  lines_.clear();
  Write("config.bytes", "{}");
  EXPECT_TRUE(GloablVersionTool::NeedCopy());
  EXPECT_EQ(lines_, Lines{"versions.csv不存在，需要拷贝"});

  lines_.clear();
  std::filesystem::create_directory(dir_ + "/versions.csv");
  EXPECT_TRUE(GloablVersionTool::NeedCopy()) << "a folder is not the file";
  EXPECT_EQ(lines_, Lines{"versions.csv不存在，需要拷贝"});

  lines_.clear();
  // The folder has to go first, because a file stream cannot open a path that is a directory.
  std::filesystem::remove(dir_ + "/versions.csv");
  Write("versions.csv", "1.0\n");
  EXPECT_FALSE(GloablVersionTool::NeedCopy());
  EXPECT_TRUE(lines_.empty());
}

// A row without a fourth field takes the manifest's version when read as local, but keeps an empty
// version when read as remote. Row a therefore gets "1.2.3" here and "" below, while row b has its
// own "0.9" in both.
TEST_F(GloablVersionToolTest, ThreeFieldRowsTakeTheLocalVersionButNoRemoteOne) {
  const std::string text = "1.2.3,ignored\r\na,m1,10\nb,m2,20,0.9,extra\n";
  Write("versions.csv", text);
  auto local = GloablVersionTool::ReadLocalVersion(dir_);
  ASSERT_TRUE(local);
  EXPECT_EQ(GloablVersionTool::localVersionInfo, local);
  EXPECT_EQ(local->version, "1.2.3");
  ASSERT_EQ(local->infoList.size(), 2u);
  EXPECT_EQ(local->infoList[0]->version, "1.2.3");
  EXPECT_EQ(local->infoList[1]->version, "0.9");
  EXPECT_EQ(local->infoList[1]->size, 20u);
  EXPECT_TRUE(lines_.empty());

  auto remote = GloablVersionTool::ToRemoteVersionInfo(text);
  ASSERT_TRUE(remote);
  EXPECT_EQ(GloablVersionTool::remoteVersionInfo, remote);
  EXPECT_EQ(remote->infoList[0]->version, "");
  EXPECT_EQ(remote->infoList[1]->version, "0.9");
  EXPECT_EQ(lines_, Lines{"remoteVersion = 1.2.3"});
}

TEST_F(GloablVersionToolTest, EmptyManifestIsAbsentAndKeepsTheEarlierOne) {
  Write("versions.csv", "1.0\na,m,1\n");
  auto earlier = GloablVersionTool::ReadLocalVersion(dir_);
  ASSERT_TRUE(earlier);
  // In all three texts the version line is empty: no bytes at all, a leading line feed, and a
  // byte-order mark followed directly by a line end. The valid row in the second text does not
  // rescue it.
  for (const char* text : {"", "\n1.0\na,m,1\n", "\xEF\xBB\xBF\r\n"}) {
    lines_.clear();
    Write("versions.csv", text);
    EXPECT_EQ(GloablVersionTool::ReadLocalVersion(dir_), nullptr);
    EXPECT_EQ(GloablVersionTool::localVersionInfo, earlier);
    EXPECT_EQ(lines_, Lines{"VersionFile - incorrect format. " + dir_ + "/versions.csv"});
  }
  auto remote = GloablVersionTool::ToRemoteVersionInfo("1.0\n");
  // Cleared after the good remote read, since that read logs its version and would add a line to
  // the comparison below.
  lines_.clear();
  EXPECT_EQ(GloablVersionTool::ToRemoteVersionInfo(""), nullptr);
  EXPECT_EQ(GloablVersionTool::remoteVersionInfo, remote);
  EXPECT_EQ(lines_, Lines{"VersionFile - incorrect format. "});
}

// Row a has a quoted empty fourth field, which counts as present, so it stays "" and does not take
// "1.0" as a three-field row would. Row b follows the empty line and is not read.
TEST_F(GloablVersionToolTest, EmptyLineEndsTheManifest) {
  Write("versions.csv", "1.0\na,m,1,\"\"\n\nb,m,2\n");
  auto local = GloablVersionTool::ReadLocalVersion(dir_);
  ASSERT_TRUE(local);
  ASSERT_EQ(local->infoList.size(), 1u);
  EXPECT_EQ(local->infoList[0]->path, "a");
  EXPECT_EQ(local->infoList[0]->version, "");
}

TEST_F(GloablVersionToolTest, SizesReadAsUnsigned64BitDecimals) {
  struct Case {
    std::string field;
    bool ok;
    uint64_t value;
  };
  // The limit is the value, not the number of digits: 18446744073709551615 is 2^64 - 1 and passes
  // even behind five zeros, while one more fails with or without them. Signs, spaces, exponents,
  // hex and an empty field are refused.
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"4294967295", true, 4294967295ull},
      {"4294967296", true, 4294967296ull},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"000000000000000000000042", true, 42},
      {"0000018446744073709551615", true, 18446744073709551615ull},
      {"0000018446744073709551616", false, 0},
      {"0000", true, 0},
      {"-1", false, 0},
      {"1e3", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
      {"\"\"", false, 0},
  };
  for (const auto& c : cases) {
    Write("versions.csv", "1.0\nfirst,m,1\nsecond,m," + c.field + ",v\n");
    if (c.ok) {
      auto local = GloablVersionTool::ReadLocalVersion(dir_);
      ASSERT_TRUE(local) << c.field;
      ASSERT_EQ(local->infoList.size(), 2u);
      EXPECT_EQ(local->infoList[1]->size, c.value) << c.field;
      continue;
    }
    // Without this reset, the manifest of an earlier passing case would satisfy the check after
    // the catch even if the failing read had stored nothing.
    GloablVersionTool::localVersionInfo = nullptr;
    try {
      GloablVersionTool::ReadLocalVersion(dir_);
      ADD_FAILURE() << "no error for " << c.field;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("versions.csv line 3: ", 0), 0u) << e.what();
    }
    // The field already holds the new manifest with the rows before the bad one.
    ASSERT_TRUE(GloablVersionTool::localVersionInfo) << c.field;
    EXPECT_EQ(GloablVersionTool::localVersionInfo->version, "1.0");
    EXPECT_EQ(GloablVersionTool::localVersionInfo->infoList.size(), 1u);
  }
}

// Reads the same text once from the file and once through ParseVersionInfo, and expects equal rows
// from both. Three-field rows take the manifest's version on either route.
TEST_F(GloablVersionToolTest, LocalFileReadsAsItsTextDoes) {
  struct Row {
    std::string path, md5;
    uint64_t size;
    std::string version;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string version;
    std::vector<Row> rows;
  };
  const std::string longPath = std::string(5000, 'p') + "/x.png";
  std::string many = "9\n";
  std::vector<Row> manyRows;
  // Odd rows carry their own version and even rows inherit: row 1 is "f/1,m1,1,v" and gives "v",
  // row 2 is "f/2,m2,2" and gives "9".
  for (int i = 0; i < 1000; ++i) {
    many += "f/" + std::to_string(i) + ",m" + std::to_string(i) + "," + std::to_string(i) + (i % 2 ? ",v\n" : "\n");
    manyRows.push_back({"f/" + std::to_string(i), "m" + std::to_string(i), static_cast<uint64_t>(i), i % 2 ? "v" : "9"});
  }
  const std::vector<Case> cases = {
      {"CRLF", "1.0\r\na,m,1,v\r\nb,m,2\r\n", "1.0", {{"a", "m", 1, "v"}, {"b", "m", 2, "1.0"}}},
      {"CR alone", "1.0\ra,m,1\rb,m,2,w", "1.0", {{"a", "m", 1, "1.0"}, {"b", "m", 2, "w"}}},
      {"byte-order mark", "\xEF\xBB\xBF" "1.0\na,m,1\n", "1.0", {{"a", "m", 1, "1.0"}}},
      {"no final line feed", "1.0\na,m,1,v1", "1.0", {{"a", "m", 1, "v1"}}},
      {"no final line feed, three fields", "2\na,m,17", "2", {{"a", "m", 17, "2"}}},
      {"version line alone, no line feed", "3.1", "3.1", {}},
      {"quoted fields", "1.0\n\"a,b\",\"m\"\"x\",3,\"\"\n", "1.0", {{"a,b", "m\"x", 3, ""}}},
      {"long path", "1.0\n" + longPath + ",m,4,v\n", "1.0", {{longPath, "m", 4, "v"}}},
      {"a path twice", "1.0\na,m1,1\na,m2,2\n", "1.0", {{"a", "m1", 1, "1.0"}, {"a", "m2", 2, "1.0"}}},
      {"further fields ignored", "1.0,x\na,m,1,v,extra,more\n", "1.0", {{"a", "m", 1, "v"}}},
      {"a thousand rows", many, "9", manyRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("versions.csv", c.text);
    auto fromFile = GloablVersionTool::ReadLocalVersion(dir_);
    auto fromText = GloablVersionTool::ParseVersionInfo(c.text);
    for (const auto& manifest : {fromFile, fromText}) {
      ASSERT_TRUE(manifest);
      EXPECT_EQ(manifest->version, c.version);
      ASSERT_EQ(manifest->infoList.size(), c.rows.size());
      for (size_t i = 0; i < c.rows.size(); ++i) {
        const VersionFileInfo& got = *manifest->infoList[i];
        const Row& want = c.rows[i];
        EXPECT_EQ(std::tie(got.path, got.md5, got.size, got.version),
                  std::tie(want.path, want.md5, want.size, want.version)) << "row " << i;
        // Comparing the fields does not show whether c_str() stops at the field's end. A version
        // missing its terminator would run on into the text behind it and give a greater length
        // here.
        EXPECT_EQ(std::strlen(got.version.c_str()), want.version.size()) << "row " << i << " ends with a NUL";
      }
    }
    // Both rows of a repeated path stay in infoList; only the lookup by path has to choose between
    // them.
    if (c.rows.size() == 2 && c.rows[0].path == c.rows[1].path) {
      EXPECT_EQ(fromFile->GetVersionFileInfo("a"), fromFile->infoList[1]) << "the later row wins";
    }
  }
}

TEST_F(GloablVersionToolTest, ShortRowFailsTheReadWithItsLine) {
  try {
    GloablVersionTool::ToRemoteVersionInfo("2.0\na,m,1\nb,m,2\nc,m\nd,m,4\n");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("versions.csv line 4: ", 0), 0u) << e.what();
  }
  ASSERT_TRUE(GloablVersionTool::remoteVersionInfo);
  EXPECT_EQ(GloablVersionTool::remoteVersionInfo->infoList.size(), 2u);
}

// A missing file is an error, unlike an empty one, which gives null and a log line.
TEST_F(GloablVersionToolTest, MissingLocalFileIsAFileSystemError) {
  EXPECT_THROW(GloablVersionTool::ReadLocalVersion(dir_), std::filesystem::filesystem_error);
  EXPECT_EQ(GloablVersionTool::localVersionInfo, nullptr);
}

// All three shared paths differ between the manifests and new.png is remote only, so what
// separates the sets is the path: game_1 files are left to their own set, and lobby/b.png is in
// none of them.
TEST_F(GloablVersionToolTest, DownloadSetsCompareRemoteWithLocal) {
  Write("versions.csv", "1.0\nhotupdatedll,h1,5\ngame_1/a.png,g1,6\nlobby/b.png,b1,7\n");
  ASSERT_TRUE(GloablVersionTool::ReadLocalVersion(dir_));
  ASSERT_TRUE(GloablVersionTool::ToRemoteVersionInfo(
      "2.0\nhotupdatedll,h2,50\ngame_1/a.png,g2,60\nlobby/b.png,b1,70\nnew.png,n,80\n"));
  // A reference into the current remote manifest, so it holds only until another remote read
  // replaces that. The checks below compare row pointers, which means the calls must hand out the
  // manifest's own rows.
  auto& remote = GloablVersionTool::remoteVersionInfo->infoList;

  EXPECT_EQ(GloablVersionTool::CheckFileNeedDownLoad("hotupdatedll"), remote[0]);
  EXPECT_EQ(GloablVersionTool::CheckFileNeedDownLoad("lobby/b.png"), nullptr);
  EXPECT_EQ(GloablVersionTool::GetRemoreVersionFileInfo("new.png"), remote[3]);
  EXPECT_EQ(GloablVersionTool::GetRemoreVersionFileInfo("missing"), nullptr);

  // The calls add to size and do not reset it: 50 + 80 gives 130, the game file's 60 makes 190,
  // and the last set adds 50 + 60 + 80 to reach 380.
  uint64_t size = 0;
  auto startUp = GloablVersionTool::GetNeedDownLoad(size);
  ASSERT_TRUE(startUp);
  EXPECT_EQ(*startUp, (Orvane::VersionFileQueue{remote[0], remote[3]}));
  EXPECT_EQ(size, 130u);
  auto game = GloablVersionTool::GetGameNeedDownLoad("game_1", size);
  ASSERT_TRUE(game);
  EXPECT_EQ(*game, (Orvane::VersionFileQueue{remote[1]}));
  EXPECT_EQ(size, 190u);
  auto all = GloablVersionTool::GetNeedDownLoadWebgl(size);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(size, 380u);
}

// With no remote manifest the game set is empty-handed without an error and leaves size alone,
// whereas the other two sets throw.
TEST_F(GloablVersionToolTest, GameSetWithoutRemoteManifestIsAbsent) {
  uint64_t size = 42;
  EXPECT_FALSE(GloablVersionTool::GetGameNeedDownLoad("game_1", size));
  EXPECT_EQ(size, 42u);
}

TEST_F(GloablVersionToolTest, SetsNeedingAnAbsentManifestThrow) {
  uint64_t size = 0;
  EXPECT_THROW(GloablVersionTool::GetNeedDownLoad(size), std::runtime_error);
  // With a remote manifest loaded, the missing local one is what makes the next two calls throw.
  GloablVersionTool::ToRemoteVersionInfo("1.0\n");
  EXPECT_THROW(GloablVersionTool::GetNeedDownLoadWebgl(size), std::runtime_error);
  EXPECT_THROW(GloablVersionTool::UpdateLocalVersion(std::make_shared<VersionFileInfo>()),
               std::runtime_error);
}

TEST_F(GloablVersionToolTest, RecordedDownloadSurvivesAStoreAndARead) {
  // These rows hold what a careless store would lose: a comma inside a path, a quote inside an
  // md5, and an explicitly empty version that must not come back as "1.0".
  Write("versions.csv",
        "1.0\nhotupdatedll,h1,5,0.8\n\"a,b.png\",m\"x,6,\"\"\nlobby/c.png,c1,7,1.0\n");
  ASSERT_TRUE(GloablVersionTool::ReadLocalVersion(dir_));
  ASSERT_TRUE(GloablVersionTool::ToRemoteVersionInfo("2.0\nhotupdatedll,h2,4294967296\nnew.png,n,8\n"));
  uint64_t size = 0;
  auto queue = GloablVersionTool::GetNeedDownLoadWebgl(size);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->size(), 2u);
  GloablVersionTool::UpdateLocalVersion(queue->front());
  GloablVersionTool::UpdateLocalVersion(queue->back());

  // Kept because the next read puts a new manifest in the static field; this pointer still holds
  // the rows as they were in memory when stored.
  auto before = GloablVersionTool::localVersionInfo;
  auto after = GloablVersionTool::ReadLocalVersion(dir_);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->version, "1.0");
  ASSERT_EQ(after->infoList.size(), before->infoList.size());
  ASSERT_EQ(after->infoList.size(), 4u);
  for (size_t i = 0; i < after->infoList.size(); ++i) {
    const auto& a = *after->infoList[i];
    const auto& b = *before->infoList[i];
    EXPECT_EQ(std::tie(a.path, a.md5, a.size, a.version), std::tie(b.path, b.md5, b.size, b.version))
        << "row " << i;
  }
  // Recording a known path takes over the remote md5 and size but keeps the local version, so
  // "0.8" stays. The size 4294967296 is 2^32 and would be cut to 0 in 32 bits.
  const auto& module = *after->infoList[0];
  EXPECT_EQ(std::tie(module.md5, module.size, module.version),
            std::make_tuple(std::string("h2"), uint64_t{4294967296ull}, std::string("0.8")));
  EXPECT_EQ(after->infoList[1]->path, "a,b.png");
  EXPECT_EQ(after->infoList[1]->md5, "m\"x");
  EXPECT_EQ(after->infoList[1]->version, "");
  EXPECT_EQ(after->infoList[3]->path, "new.png");
  EXPECT_EQ(after->infoList[3]->version, "") << "the remote row's own (empty) version is kept";
}

TEST_F(GloablVersionToolTest, StoringIntoAMissingFolderReachesTheCaller) {
  Write("versions.csv", "1.0\n");
  ASSERT_TRUE(GloablVersionTool::ReadLocalVersion(dir_));
  // Changed after the read, so the manifest is in memory and the store alone fails: it uses the
  // path current at the call and does not create the folder.
  Engine::Platform::persistentDataPath(dir_ + "/missing");
  EXPECT_THROW(GloablVersionTool::UpdateLocalVersion(std::make_shared<VersionFileInfo>("a", "m", 1, "")),
               std::filesystem::filesystem_error);
}

// Brackets the value between two clock readings cut to whole seconds in the same way. It needs no
// manifest or folder, hence no fixture.
TEST(GloablVersionToolTime, TimeValueIsWholeUnixSeconds) {
  using namespace std::chrono;
  int64_t before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  int64_t value = GloablVersionTool::GetTimeRandom();
  int64_t after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, value);
  EXPECT_LE(value, after);
  EXPECT_GT(value, 1'600'000'000);  // seconds, not milliseconds
  EXPECT_LT(value, 100'000'000'000);
}

}  // namespace
