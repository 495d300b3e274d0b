/*
 * Compares a local manifest with a remote one and checks which of the remote rows a download
 * needs. Manifest turns plain rows into an object; the comparisons for sets of files return a
 * queue of the remote's own rows, or nothing, and add their sizes to a counter the caller passes
 * in. The path index is separate from the row list: a lookup builds it when it is empty, a
 * comparison rebuilds it, and adding a row leaves it behind. Recording a download therefore gives
 * different results depending on whether the index was built before.
 */
#include "launcher/version/VersionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/Csv.h"

namespace {

using Orvane::VersionFileInfo;
using Orvane::VersionFileQueue;
using Orvane::VersionInfo;

struct Row {
  std::string path;
  std::string md5;
  uint64_t size = 0;
  std::string version;
};

// Makes new row objects on each call, so a pointer comparison tells which manifest a row came
// from. The rows go into the list only; the index stays empty until a lookup or a comparison
// builds it.
VersionInfo Manifest(std::string version, const std::vector<Row>& rows) {
  VersionInfo info;
  info.version = std::move(version);
  for (const auto& r : rows)
    info.AddFileInfo(std::make_shared<VersionFileInfo>(r.path, r.md5, r.size, r.version));
  return info;
}

// No queue gives an empty list, the same as a queue without rows, so tests that care about the
// difference look at the optional itself.
std::vector<std::string> Paths(const std::optional<VersionFileQueue>& queue) {
  std::vector<std::string> paths;
  if (queue)
    for (const auto& row : *queue) paths.push_back(row->path.str());
  return paths;
}

TEST(VersionInfo, EqualManifestsNeedNothingAndLeaveSizeAlone) {
  const std::vector<Row> rows = {{"game_1/a.png", "m1", 10, "1"}, {"lobby/b.png", "m2", 20, "1"}};
  VersionInfo local = Manifest("1", rows);
  VersionInfo remote = Manifest("2", rows);
  // Starting at 7 instead of 0 shows that a comparison with nothing to fetch neither clears the
  // counter nor adds to it.
  uint64_t size = 7;
  EXPECT_FALSE(local.Diff(remote, false, size));
  EXPECT_FALSE(local.Diff(remote, true, size));
  EXPECT_FALSE(local.DiffAll(remote, size));
  EXPECT_FALSE(local.DiffGame(remote, "game_1", size));
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(local.DiffFile(remote, "lobby/b.png"), nullptr);
}

TEST(VersionInfo, NeedTestComparesPathAndMd5AsExactText) {
  VersionInfo local = Manifest("1", {{"Lobby/a.png", "m1", 1, ""},
                                     {"same.png", "m2", 1, ""},
                                     {"upper.png", "ABC", 1, ""}});
  VersionInfo remote = Manifest("2", {{"lobby/a.png", "m1", 2, ""},
                                      {"same.png", "m2", 999, ""},
                                      {"upper.png", "abc", 4, ""}});
  uint64_t size = 0;
  auto queue = local.DiffAll(remote, size);
  EXPECT_EQ(Paths(queue), (std::vector<std::string>{"lobby/a.png", "upper.png"}))
      << "same md5 with another size is up to date; other case is another path or digest";
  EXPECT_EQ(size, 6u);
}

TEST(VersionInfo, QueuesHoldTheTargetsOwnRowsInTargetOrder) {
  VersionInfo local = Manifest("1", {{"b", "old", 1, ""}});
  // c and a are missing locally and b has another digest, so all three are needed; c, b, a is not
  // ascending order, so a queue sorted by path would fail.
  VersionInfo remote = Manifest("2", {{"c", "m", 1, ""}, {"b", "new", 2, ""}, {"a", "m", 3, ""}});
  uint64_t size = 0;
  auto queue = local.DiffAll(remote, size);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*queue)[i], remote.infoList[i]);
}

TEST(VersionInfo, StartUpSetLeavesOutSpecialPrefixesIgnoringCase) {
  VersionInfo local = Manifest("1", {{"lobby/prefabs/bg.png", "old", 1, ""}});
  // The sizes are powers of two, so a sum names the rows in it: 224 is 32, 64 and 128. The
  // prefixes count only at the start of a path, which is why mygame_1/a.png and lobby/logo_x.png
  // stay in.
  VersionInfo remote = Manifest("2", {{"Game_3/x.png", "m", 1, ""},
                                      {"LOGO_a.png", "m", 2, ""},
                                      {"lobby/prefabs/spine_logo_big.png", "m", 4, ""},
                                      {"Lobby/Prefabs/Spine_Lobby_7.prefab", "m", 8, ""},
                                      {"LuaBytes/Game_2/main.bytes", "m", 16, ""},
                                      {"lobby/prefabs/bg.png", "new", 32, ""},
                                      {"mygame_1/a.png", "m", 64, ""},
                                      {"lobby/logo_x.png", "m", 128, ""}});
  uint64_t size = 0;
  EXPECT_EQ(Paths(local.Diff(remote, false, size)),
            (std::vector<std::string>{"lobby/prefabs/bg.png", "mygame_1/a.png", "lobby/logo_x.png"}));
  EXPECT_EQ(size, 32u + 64 + 128);

  // Comparisons add to the counter, so it is cleared by hand. With true nothing is left out and
  // the eight sizes sum to 255.
  size = 0;
  EXPECT_EQ(Paths(local.Diff(remote, true, size)).size(), 8u);
  EXPECT_EQ(size, 255u);
}

TEST(VersionInfo, SizeAddsUpOverComparisons) {
  VersionInfo local = Manifest("1", {});
  VersionInfo remote = Manifest("2", {{"a", "m", 5, ""}, {"game_1/b", "m", 6, ""}});
  uint64_t size = 100;
  // The start-up set leaves out game_1/b and adds 5; the full set then adds 11, and the game set
  // 6.
  ASSERT_TRUE(local.Diff(remote, false, size));
  EXPECT_EQ(size, 105u);
  ASSERT_TRUE(local.DiffAll(remote, size));
  EXPECT_EQ(size, 116u);
  ASSERT_TRUE(local.DiffGame(remote, "game_1", size));
  EXPECT_EQ(size, 122u);
}

TEST(VersionInfo, GameSetSelectsByFolderAndLuaPrefix) {
  VersionInfo local = Manifest("1", {});
  // The path is compared in lower case. A game's own folder must match with its slash, so
  // game_70/d.png and the bare game_7 are out; under luabytes/ the name is matched as a prefix, so
  // game_70/c.bytes is in. lobby/game_7/f.png begins with neither.
  VersionInfo remote = Manifest("2", {{"game_7/a.png", "m", 1, ""},
                                      {"luabytes/game_7/b.bytes", "m", 1, ""},
                                      {"luabytes/game_70/c.bytes", "m", 1, ""},
                                      {"game_70/d.png", "m", 1, ""},
                                      {"GAME_7/e.png", "m", 1, ""},
                                      {"game_7", "m", 1, ""},
                                      {"lobby/game_7/f.png", "m", 1, ""}});
  uint64_t size = 0;
  EXPECT_EQ(Paths(local.DiffGame(remote, "game_7", size)),
            (std::vector<std::string>{"game_7/a.png", "luabytes/game_7/b.bytes",
                                      "luabytes/game_70/c.bytes", "GAME_7/e.png"}));
  EXPECT_EQ(size, 4u);
  size = 0;
  EXPECT_FALSE(local.DiffGame(remote, "Game_7", size)) << "the name itself is not lower-cased";
  EXPECT_EQ(size, 0u);
}

TEST(VersionInfo, RepeatedPathIndexesTheLastRowAtTheFirstPlace) {
  VersionInfo local = Manifest("1", {});
  VersionInfo remote = Manifest("2", {{"a", "m1", 1, ""}, {"b", "m", 10, ""}, {"a", "m2", 100, ""}});
  uint64_t size = 0;
  auto queue = local.DiffAll(remote, size);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->size(), 2u);
  // The path a keeps its first place but stands for the row at index 2, so the sizes are 100 and
  // 10 and the first row's 1 is left out.
  EXPECT_EQ((*queue)[0], remote.infoList[2]);
  EXPECT_EQ((*queue)[1], remote.infoList[1]);
  EXPECT_EQ(size, 110u);
  EXPECT_EQ(remote.infoDict.size(), 2u);
  EXPECT_EQ(remote.GetVersionFileInfo("a"), remote.infoList[2]);
}

TEST(VersionInfo, TheIndexReadsLikeAMapOfPathToRow) {
  VersionInfo remote = Manifest("2", {{"a.png", "m1", 1, ""}, {"b.png", "m2", 2, ""}, {"a.png", "m3", 3, ""}});
  ASSERT_TRUE(remote.GetVersionFileInfo("b.png"));  // builds the index
  const auto& index = remote.infoDict;
  EXPECT_EQ(index.size(), 2u);
  EXPECT_FALSE(index.empty());

  auto found = index.find("a.png");
  ASSERT_NE(found, index.end());
  EXPECT_EQ(found->first, "a.png");
  EXPECT_EQ(found->second, remote.infoList[2]) << "a repeated path holds its last row";
  EXPECT_EQ(&found->first, &found->second->path) << "the key is the row's own path";
  EXPECT_EQ(index.find(std::string("b.png"))->second, remote.infoList[1]);
  EXPECT_EQ(index.find(std::string_view("b.png"))->second, remote.infoList[1]);
  EXPECT_EQ(index.find(remote.infoList[1]->path)->second, remote.infoList[1]);
  EXPECT_EQ(index.find("A.png"), index.end());
  EXPECT_EQ(index.at("b.png"), remote.infoList[1]);
  EXPECT_THROW(index.at("c.png"), std::out_of_range);
  EXPECT_EQ(index.count("a.png"), 1u);
  EXPECT_EQ(index.count("c.png"), 0u);
  EXPECT_TRUE(index.contains(Orvane::RowText("b.png")));
  EXPECT_FALSE(index.contains(""));

  std::vector<std::string> walked;
  for (auto& [path, row] : remote.infoDict) {
    walked.push_back(path + "=" + row->md5);
    EXPECT_EQ(path, row->path);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"a.png=m3", "b.png=m2"})) << "the first place, the last row";
}

TEST(VersionInfo, AReplacedRowTakesItsEntryWholeSoTheOldRowMayGo) {
  VersionInfo local = Manifest("1", {{"a.png", "m1", 1, ""}});
  // Fills the index with the old row, so that the index still holds it after the list has dropped
  // it.
  ASSERT_TRUE(local.GetVersionFileInfo("a.png"));
  // A row of the same path that is not in the index yet: the old row is replaced and dropped.
  local.infoList.push_back(std::make_shared<VersionFileInfo>("a.png", "m2", 2, ""));
  local.infoList.erase(local.infoList.begin());
  uint64_t size = 0;
  // Compared with itself the manifest needs no file, so the result is dropped and size is not
  // looked at.
  local.DiffAll(local, size);  // rebuilds the index from the list
  local.infoDict.insert_or_assign(std::make_shared<VersionFileInfo>(std::string(40, 'a'), "m3", 3, ""));
  // The index is the only owner of the m3 row, so replacing it destroys that row; a key still
  // pointing to its path would dangle.
  local.infoDict.insert_or_assign(std::make_shared<VersionFileInfo>(std::string(40, 'a'), "m4", 4, ""));
  ASSERT_EQ(local.infoDict.size(), 2u);
  auto entry = local.infoDict.find(std::string(40, 'a'));
  ASSERT_NE(entry, local.infoDict.end());
  EXPECT_EQ(entry->second->md5, "m4");
  EXPECT_EQ(entry->first, std::string(40, 'a')) << "the key is the path of the row now held";
  EXPECT_EQ(&entry->first, &entry->second->path);
  EXPECT_EQ(local.infoDict.begin()->first, "a.png");

  VersionInfo copy;
  copy = local;
  // A copied manifest shares the row objects, so the same pointer is found in both.
  EXPECT_EQ(copy.infoDict.at(std::string(40, 'a')), entry->second);
}

TEST(VersionInfo, DiffFileCases) {
  VersionInfo local = Manifest("1", {{"same", "m", 1, ""}, {"changed", "old", 1, ""}, {"gone", "m", 1, ""}});
  VersionInfo remote = Manifest("2", {{"same", "m", 1, ""}, {"changed", "new", 1, ""}, {"new", "m", 1, ""}});
  EXPECT_EQ(local.DiffFile(remote, "same"), nullptr);
  EXPECT_EQ(local.DiffFile(remote, "changed"), remote.infoList[1]);
  EXPECT_EQ(local.DiffFile(remote, "new"), remote.infoList[2]);
  EXPECT_EQ(local.DiffFile(remote, "gone"), nullptr) << "rows only the local manifest has are ignored";
  EXPECT_EQ(local.DiffFile(remote, "NEW"), nullptr);
}

TEST(VersionInfo, LookupBuildsAnEmptyIndexOnly) {
  VersionInfo info = Manifest("1", {{"a", "m", 1, ""}});
  EXPECT_EQ(info.GetVersionFileInfo("a"), info.infoList[0]);
  EXPECT_EQ(info.GetVersionFileInfo("A"), nullptr);
  info.AddFileInfo(std::make_shared<VersionFileInfo>("b", "m", 1, ""));
  EXPECT_EQ(info.GetVersionFileInfo("b"), nullptr) << "the built index is not rebuilt by a lookup";
  // Even an empty target will do: nothing is needed from it, but the rebuild still happens.
  VersionInfo other = Manifest("2", {});
  uint64_t size = 0;
  info.DiffAll(other, size);
  EXPECT_EQ(info.GetVersionFileInfo("b"), info.infoList[1]) << "a comparison rebuilds it";
}

TEST(VersionInfo, RecordingADownloadAfterTheIndexWasBuiltUpdatesTheRowInPlace) {
  VersionInfo local = Manifest("1", {{"a", "old", 1, "v1"}});
  auto original = local.infoList[0];
  ASSERT_EQ(local.GetVersionFileInfo("a"), original);  // builds the index
  // The index finds a, so digest and size are written into the row already there; original and the
  // list share that one object and both show the change.
  local.UpdateVersionFileInfo(std::make_shared<VersionFileInfo>("a", "new", 9, "v2"));
  ASSERT_EQ(local.infoList.size(), 1u);
  EXPECT_EQ(local.infoList[0], original);
  EXPECT_EQ(original->md5, "new");
  EXPECT_EQ(original->size, 9u);
  EXPECT_EQ(original->version, "v1") << "the version stays";

  auto added = std::make_shared<VersionFileInfo>("b", "m", 2, "v2");
  local.UpdateVersionFileInfo(added);
  ASSERT_EQ(local.infoList.size(), 2u);
  EXPECT_EQ(local.infoList[1], added);
  // The update must keep a built index current: a path added to the list alone would not be found
  // here.
  EXPECT_EQ(local.GetVersionFileInfo("b"), added);
}

TEST(VersionInfo, RecordingADownloadBeforeTheIndexWasBuiltAppendsTheRowAgain) {
  VersionInfo local = Manifest("1", {{"a", "old", 1, "v1"}});
  auto again = std::make_shared<VersionFileInfo>("a", "new", 9, "v2");
  // The index is still empty, so the path is not found there and the row is appended although the
  // list already has one for a.
  local.UpdateVersionFileInfo(again);
  ASSERT_EQ(local.infoList.size(), 2u);
  EXPECT_EQ(local.infoList[1], again);
  EXPECT_EQ(local.infoList[0]->md5, "old");
  EXPECT_EQ(local.CreateCsvFile().records.size(), 3u) << "both rows are written";

  VersionInfo remote = Manifest("2", {{"a", "new", 9, ""}});
  uint64_t size = 0;
  EXPECT_FALSE(local.DiffAll(remote, size)) << "after a rebuild the later row wins";
  EXPECT_EQ(local.GetVersionFileInfo("a"), again);
}

TEST(VersionInfo, UpdateVersionFillsInWhereEachFileLastChanged) {
  VersionInfo local = Manifest("1.0", {{"a", "m1", 1, "0.9"}, {"b", "m1", 1, "1.0"}});
  VersionInfo remote = Manifest("2.0", {{"a", "m1", 1, ""}, {"b", "m2", 1, ""}, {"c", "m", 1, "x"}});
  // a is unchanged and takes 0.9 from the local row; b has another digest and c is new, so both
  // get the remote's own version 2.0, which for c replaces the x it came with.
  VersionInfo& result = local.UpdateVersion(remote);
  EXPECT_EQ(&result, &remote);
  EXPECT_EQ(remote.infoList[0]->version, "0.9");
  EXPECT_EQ(remote.infoList[1]->version, "2.0");
  EXPECT_EQ(remote.infoList[2]->version, "2.0");
  EXPECT_EQ(local.infoList[1]->version, "1.0") << "the local rows stay as they are";
}

TEST(VersionInfo, CsvDocumentHoldsTheVersionThenEveryRow) {
  VersionInfo empty;
  Engine::CsvDocument document = empty.CreateCsvFile();
  EXPECT_TRUE(document.headers.empty());
  EXPECT_EQ(document.records, (std::vector<std::vector<std::string>>{{""}}));
  // An empty field is written as a pair of quotes, so a manifest without a version or rows still
  // gives one line.
  EXPECT_EQ(Engine::CsvWrite(document), "\"\"\n");

  // The first size is the largest uint64_t value, which a signed or floating-point step on the way
  // to text would change.
  VersionInfo info = Manifest("1.2", {{"a/b.png", "m", 18446744073709551615ull, ""}, {"c", "d", 0, "1.1"}});
  EXPECT_EQ(Engine::CsvWrite(info.CreateCsvFile()),
            "1.2\na/b.png,m,18446744073709551615,\"\"\nc,d,0,1.1\n");
}

TEST(VersionFileIndex, KeepsInsertionOrderAndReplacesInPlace) {
  Orvane::VersionFileIndex index;
  std::vector<std::shared_ptr<VersionFileInfo>> rows;
  for (int i = 0; i < 5000; ++i) {
    rows.push_back(std::make_shared<VersionFileInfo>("dir/file_" + std::to_string(i), "m", i, ""));
    index.insert_or_assign(rows.back());
  }
  // Equal path, other object: it takes place 7 and the size stays 5000, with no entry added at the
  // end.
  auto later = std::make_shared<VersionFileInfo>("dir/file_7", "m2", 7, "");
  index.insert_or_assign(later);
  ASSERT_EQ(index.size(), 5000u);
  size_t i = 0;
  for (const auto& entry : index) {
    EXPECT_EQ(entry.first, "dir/file_" + std::to_string(i));
    EXPECT_EQ(entry.second, i == 7 ? later : rows[i]);
    ++i;
  }
  EXPECT_EQ(index.find("dir/file_4999")->second, rows[4999]);
  EXPECT_FALSE(index.contains("dir/file_5000"));
  EXPECT_FALSE(index.contains("DIR/file_1"));

  // Taken before the clear: the copy needs lookup data of its own, or emptying index would lose
  // its entries too.
  Orvane::VersionFileIndex copy = index;
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.find("dir/file_1"), index.end());
  EXPECT_EQ(copy.size(), 5000u);
  EXPECT_EQ(copy.find("dir/file_1")->second, rows[1]);
}

}  // namespace
