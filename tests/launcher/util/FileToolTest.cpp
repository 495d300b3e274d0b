#include "launcher/util/FileTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/TempFolder.h"

namespace Orvane {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Every path under `root`, relative to it, folders with a trailing "/".
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    all.insert(e.is_directory() ? rel + "/" : rel);
  }
  return all;
}

// The files directly in `folder`, in the order the file system lists them.
std::vector<std::string> ListedFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.is_directory()) names.push_back(e.path().filename().string());
  return names;
}

class FileToolTest : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return temp_.path() + "/" + relative; }
  TempFolder temp_;
};

// --- digests ---

TEST_F(FileToolTest, DigestsAreRfc1321InLowerCaseHex) {
  struct Case {
    const char* input;
    const char* md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FileTool::GetMD5Hash(Bytes(c.input)), c.md5);
    WriteText(At("digest.bin"), c.input);
    EXPECT_EQ(FileTool::GetFileMd5(At("digest.bin")), c.md5);
  }
}

TEST_F(FileToolTest, FileDigestOfNothingThereIsEmpty) {
  EXPECT_EQ(FileTool::GetFileMd5(At("missing.bytes")), "");
  fs::create_directories(At("a-folder"));
  EXPECT_EQ(FileTool::GetFileMd5(At("a-folder")), "");
}

TEST_F(FileToolTest, FileDigestFailureCarriesItsPrefix) {
  // A regular file that opens but cannot be read: this process's memory at address 0.
  try {
    FileTool::GetFileMd5("/proc/self/mem");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("GetMD5HashFromFile() fail,error:")) << e.what();
  }
}

// --- sizes and folders ---

TEST_F(FileToolTest, FileSizeAndFolderCreation) {
  WriteText(At("five.txt"), "12345");
  EXPECT_EQ(FileTool::GetFileSize(At("five.txt")), 5u);
  EXPECT_THROW(FileTool::GetFileSize(At("missing")), fs::filesystem_error);

  FileTool::MakeSureFolderExists(At("a/b/c"));
  FileTool::MakeSureFolderExists(At("a/b/c"));  // already there: nothing happens
  EXPECT_TRUE(fs::is_directory(At("a/b/c")));
  EXPECT_THROW(FileTool::MakeSureFolderExists(At("five.txt")), fs::filesystem_error);
}

// --- saving and reading ---

TEST_F(FileToolTest, SaveFileBytesCreatesFoldersByPlainConcatenation) {
  FileTool::SaveFile(Bytes("module"), At("save/"), "hot/dll/a.bytes");
  EXPECT_EQ(ReadText(At("save/hot/dll/a.bytes")), "module");

  // Without the trailing slash the name is glued to the folder's name.
  FileTool::SaveFile(Bytes("glued"), At("data/save"), "hot/dll/a.bytes");
  EXPECT_TRUE(fs::is_directory(At("data/save")));
  EXPECT_EQ(ReadText(At("data/savehot/dll/a.bytes")), "glued");
  EXPECT_FALSE(fs::exists(At("data/save/hot")));

  // Replacing leaves the new bytes and no temporary file beside them.
  FileTool::SaveFile(Bytes("v2"), At("save/"), "hot/dll/a.bytes");
  EXPECT_EQ(ReadText(At("save/hot/dll/a.bytes")), "v2");
  EXPECT_EQ(ListedFiles(At("save/hot/dll")), std::vector<std::string>{"a.bytes"});

  FileTool::SaveFile(Bytes("flat"), At("flat/"), "b.bytes");
  EXPECT_EQ(ReadText(At("flat/b.bytes")), "flat");
}

TEST_F(FileToolTest, SaveFileTextCreatesNoFolders) {
  FileTool::SaveFile(std::string("héllo"), At(""), "t.txt");
  EXPECT_EQ(ReadText(At("t.txt")), "héllo");  // UTF-8, no byte-order mark
  FileTool::SaveFile(std::string("again"), At(""), "t.txt");
  EXPECT_EQ(ReadText(At("t.txt")), "again");
  EXPECT_THROW(FileTool::SaveFile(std::string("x"), At("nope/"), "t.txt"), fs::filesystem_error);
}

TEST_F(FileToolTest, LinesRoundTripWithALineBreakAfterEachLine) {
  FileTool::SaveFile(At("lines.txt"), std::vector<std::string>{"one", "", "three"});
  EXPECT_EQ(ReadText(At("lines.txt")), "one\n\nthree\n");
  EXPECT_EQ(FileTool::ReadFile(At("lines.txt")), (std::vector<std::string>{"one", "", "three"}));
}

TEST_F(FileToolTest, ReadingSplitsAtEveryLineBreakAndSkipsByteOrderMarks) {
  struct Case {
    std::string bytes;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\nc\rd", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\n", "a\n\n", {"a", ""}},
      {"", "", {}},
      {"\xEF\xBB\xBFx\ny", "x\ny", {"x", "y"}},
      // "hé\n" plus a clef (a surrogate pair) in UTF-16, both byte orders.
      {std::string("\xFF\xFE" "h\0\xE9\0\n\0\x34\xD8\x1E\xDD", 12), "hé\n\xF0\x9D\x84\x9E", {"hé", "\xF0\x9D\x84\x9E"}},
      {std::string("\xFE\xFF" "\0h\0\xE9\0\n\xD8\x34\xDD\x1E", 12), "hé\n\xF0\x9D\x84\x9E", {"hé", "\xF0\x9D\x84\x9E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(At("read.txt"), c.bytes);
    EXPECT_EQ(FileTool::FileRead(At("read.txt")), c.text);
    EXPECT_EQ(FileTool::ReadFile(At("read.txt")), c.lines);
  }
  EXPECT_THROW(FileTool::FileRead(At("missing.txt")), fs::filesystem_error);
  EXPECT_THROW(FileTool::ReadFile(At("missing.txt")), fs::filesystem_error);
}

TEST_F(FileToolTest, ContentReplaceRewritesLinesWithoutTheByteOrderMark) {
  WriteText(At("cfg.lua"), "\xEF\xBB\xBFurl = old.host/old\r\nkeep\r\nold");
  FileTool::FileContentReplace(At("cfg.lua"), "old", "new");
  EXPECT_EQ(ReadText(At("cfg.lua")), "url = new.host/new\nkeep\nnew\n");
}

TEST_F(FileToolTest, SaveFileTestWritesOnAWorkerAndReportsFailureInItsTask) {
  std::vector<uint8_t> bytes = Bytes("background");
  Engine::Task task = FileTool::SaveFileTest(bytes, At("bg/"), "sub/a.bytes");
  bytes.assign(bytes.size(), 'X');  // the task works on its own copy
  task.Wait();
  EXPECT_FALSE(task.isFaulted()) << task.error();
  EXPECT_EQ(ReadText(At("bg/sub/a.bytes")), "background");

  WriteText(At("blocker"), "a file where a folder should go");
  Engine::Task failing;
  EXPECT_NO_THROW(failing = FileTool::SaveFileTest(Bytes("x"), At("blocker/"), "a.bytes"));
  failing.Wait();
  EXPECT_TRUE(failing.isFaulted());
  EXPECT_THROW(std::rethrow_exception(failing.exception()), fs::filesystem_error);
}

// --- copying ---

TEST_F(FileToolTest, CopyLuaRenamesTopLevelLuaFilesOnly) {
  WriteText(At("src/main.lua"), "main");
  WriteText(At("src/main.lua.meta"), "meta");
  WriteText(At("src/notes.txt"), "notes");
  WriteText(At("src/sub/deep.lua"), "deep");
  fs::create_directories(At("dst"));
  WriteText(At("dst/main.bytes"), "stale");

  FileTool::CopyLua(At("src"), At("dst"), ".bytes", ".unused");
  EXPECT_EQ(Tree(At("dst")), (std::set<std::string>{"main.bytes"}));
  EXPECT_EQ(ReadText(At("dst/main.bytes")), "main");

  EXPECT_THROW(FileTool::CopyLua(At("src"), At("no-dst"), ".bytes", ""), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(At("no-dst")));
}

TEST_F(FileToolTest, CopyDirectoryAllCopiesTheTreeButMetaFiles) {
  WriteText(At("src/a.lua"), "a");
  WriteText(At("src/a.lua.meta"), "m");
  WriteText(At("src/sub/b.png"), "b");
  WriteText(At("src/sub/b.png.meta"), "m");
  fs::create_directories(At("src/empty"));

  FileTool::CopyDirectoryAll(At("src"), At("out/dst"));
  EXPECT_EQ(Tree(At("out/dst")), (std::set<std::string>{"a.lua", "sub/", "sub/b.png", "empty/"}));
  EXPECT_EQ(ReadText(At("out/dst/sub/b.png")), "b");
  EXPECT_THROW(FileTool::CopyDirectoryAll(At("missing"), At("dst2")), fs::filesystem_error);
}

TEST_F(FileToolTest, CopyDirectoryAllFailsAtAnExistingFileAfterTheFilesBeforeIt) {
  for (const char* name : {"f1", "f2", "f3", "f4", "f5", "f6"}) WriteText(At("src/") + name, name);
  WriteText(At("src/sub/inner"), "inner");
  std::vector<std::string> order = ListedFiles(At("src"));
  const std::string clash = order[order.size() / 2];
  WriteText(At("dst/") + clash, "already here");

  EXPECT_THROW(FileTool::CopyDirectoryAll(At("src"), At("dst")), fs::filesystem_error);
  EXPECT_EQ(ReadText(At("dst/") + clash), "already here");
  bool beforeClash = true;
  for (const std::string& name : order) {
    if (name == clash) {
      beforeClash = false;
      continue;
    }
    EXPECT_EQ(fs::exists(At("dst/") + name), beforeClash) << name;
  }
  EXPECT_FALSE(fs::exists(At("dst/sub")));  // subfolders come after the files
}

TEST_F(FileToolTest, CopyDirectoryWithOneExceptionUsesZipBelowTheTop) {
  WriteText(At("src/a.txt"), "skip");
  WriteText(At("src/b.lua"), "b");
  WriteText(At("src/sub/c.txt"), "c");
  WriteText(At("src/sub/d.zip"), "skip");
  WriteText(At("src/sub/deeper/e.zip"), "skip");
  WriteText(At("src/sub/deeper/f.txt"), "f");
  WriteText(At("dst/b.lua"), "stale");

  FileTool::CopyDirectory(At("src"), At("dst"), std::string(".txt"));
  EXPECT_EQ(Tree(At("dst")), (std::set<std::string>{"b.lua", "sub/", "sub/c.txt", "sub/deeper/",
                                                     "sub/deeper/f.txt"}));
  EXPECT_EQ(ReadText(At("dst/b.lua")), "b");
}

TEST_F(FileToolTest, CopyDirectoryWithAListSkipsByPathEndingEverywhere) {
  WriteText(At("src/a.lua"), "a");
  WriteText(At("src/a.lua.meta"), "m");
  WriteText(At("src/sub/skip.lua"), "s");
  WriteText(At("src/sub/keep.lua"), "k");
  WriteText(At("src/sub/x.meta"), "m");
  WriteText(At("dst/a.lua"), "stale");

  FileTool::CopyDirectory(At("src"), At("dst"), std::vector<std::string>{".meta", "sub/skip.lua"});
  EXPECT_EQ(Tree(At("dst")), (std::set<std::string>{"a.lua", "sub/", "sub/keep.lua"}));
  EXPECT_EQ(ReadText(At("dst/a.lua")), "a");
  EXPECT_THROW(FileTool::CopyDirectory(At("missing"), At("d"), std::vector<std::string>{}),
               fs::filesystem_error);
}

// --- clearing and deleting ---

TEST_F(FileToolTest, ClearFolderEmptiesItAndKeepsIt) {
  WriteText(At("box/readonly.txt"), "r");
  fs::permissions(At("box/readonly.txt"), fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(At("box/sub/empty"));
  WriteText(At("box/sub2/file"), "f");
  // A link to a folder elsewhere goes; what it points to stays.
  WriteText(At("outside/kept"), "k");
  fs::create_directory_symlink(At("outside"), At("box/link"));

  FileTool::ClearFolder(At("box"));
  EXPECT_TRUE(fs::is_directory(At("box")));
  EXPECT_TRUE(fs::is_empty(At("box")));
  EXPECT_EQ(ReadText(At("outside/kept")), "k");

  EXPECT_NO_THROW(FileTool::ClearFolder(At("missing")));
}

TEST_F(FileToolTest, DeleteAllFileByExtensionDeletesMatchingFilesOnly) {
  WriteText(At("lua/a.lua"), "");
  WriteText(At("lua/a.min.lua"), "");
  WriteText(At("lua/b.txt"), "");
  WriteText(At("lua/sub/c.lua"), "");
  FileTool::DeleteAllFileByExtension(At("lua"), ".lua", "min.lua");
  EXPECT_EQ(Tree(At("lua")), (std::set<std::string>{"a.min.lua", "b.txt", "sub/"}));

  FileTool::DeleteAllFileByExtension(At("lua"), "", "");
  EXPECT_EQ(Tree(At("lua")), (std::set<std::string>{"sub/"}));
  EXPECT_THROW(FileTool::DeleteAllFileByExtension(At("missing"), ".lua", ""), fs::filesystem_error);
}

// --- collecting ---

TEST_F(FileToolTest, CollectionFileFiltersByExtensionAndListsFoldersFilesFirst) {
  WriteText(At("lua/a.lua"), "");
  WriteText(At("lua/a.min.lua"), "");
  WriteText(At("lua/b.txt"), "");
  WriteText(At("lua/sub/c.lua"), "");
  WriteText(At("lua/sub/deep/d.lua"), "");
  WriteText(At("lua/back\\slash.lua"), "");

  std::vector<std::string> list{"kept"};
  FileTool::CollectionFile(At("lua"), ".lua", list, "min.lua");
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], "kept");
  EXPECT_EQ(std::set<std::string>(list.begin() + 1, list.begin() + 3),
            (std::set<std::string>{At("lua/a.lua"), At("lua/back/slash.lua")}));
  EXPECT_EQ(list[3], At("lua/sub/c.lua"));
  EXPECT_EQ(list[4], At("lua/sub/deep/d.lua"));

  std::vector<std::string> all;
  FileTool::CollectionFile(At("lua"), "", all, "min.lua");
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{At("lua/a.lua"), At("lua/a.min.lua"), At("lua/b.txt"),
                                   At("lua/back/slash.lua"), At("lua/sub/c.lua"),
                                   At("lua/sub/deep/d.lua")}));
  EXPECT_EQ(all.size(), 6u);
}

class ScriptTreeTest : public FileToolTest {
 protected:
  // Start holds A and B; A holds A1 and A2; A1 holds X; B holds B1.
  void SetUp() override {
    for (const char* folder : {"root/Start/A/A1/X", "root/Start/A/A2", "root/Start/B/B1",
                               "root/Lobby/L1", "root/Game_7/G1", "root/Tools/T1",
                               "root/.vscode/V1"})
      fs::create_directories(At(folder));
  }

  // Start's subtree as CollectionBuildSubLuadFolder must list it: A and B (either order), then
  // the first one's children before the second one's.
  static void ExpectStartSubtree(const std::vector<std::string>& block) {
    ASSERT_EQ(block.size(), 6u);
    EXPECT_EQ(std::set<std::string>(block.begin(), block.begin() + 2),
              (std::set<std::string>{"A", "B"}));
    std::vector<std::string> rest(block.begin() + 2, block.end());
    std::set<std::string> a12{"A1", "A2"};
    if (block[0] == "A") {
      EXPECT_EQ(std::set<std::string>(rest.begin(), rest.begin() + 2), a12);
      EXPECT_EQ(rest[2], "X");
      EXPECT_EQ(rest[3], "B1");
    } else {
      EXPECT_EQ(rest[0], "B1");
      EXPECT_EQ(std::set<std::string>(rest.begin() + 1, rest.begin() + 3), a12);
      EXPECT_EQ(rest[3], "X");
    }
  }
};

TEST_F(ScriptTreeTest, CollectionFolderListsScriptFoldersWithStartsSubtreeRightAfterStart) {
  for (bool passOverVscode : {false, true}) {
    SCOPED_TRACE(passOverVscode ? "CollectionBuildLuadFolder" : "CollectionFolder");
    std::vector<std::string> list;
    if (passOverVscode)
      FileTool::CollectionBuildLuadFolder(At("root"), false, list);
    else
      FileTool::CollectionFolder(At("root"), false, list);

    ASSERT_EQ(list.size(), 9u);
    auto start = std::find(list.begin(), list.end(), "Start");
    ASSERT_NE(start, list.end());
    ASSERT_LE(start + 7, list.end());
    ExpectStartSubtree(std::vector<std::string>(start + 1, start + 7));
    std::vector<std::string> tops(list.begin(), start + 1);
    tops.insert(tops.end(), start + 7, list.end());
    EXPECT_EQ(std::set<std::string>(tops.begin(), tops.end()),
              (std::set<std::string>{"Start", "Lobby", "Game_7"}));
    EXPECT_EQ(tops.size(), 3u);
  }
}

TEST_F(ScriptTreeTest, FullNamesAreAbsolutePaths) {
  std::vector<std::string> list;
  FileTool::CollectionFolder(At("root"), true, list);
  ASSERT_EQ(list.size(), 9u);
  std::set<std::string> got(list.begin(), list.end());
  EXPECT_TRUE(got.count(At("root/Start")));
  EXPECT_TRUE(got.count(At("root/Start/A/A1/X")));
  EXPECT_TRUE(got.count(At("root/Game_7")));
  EXPECT_FALSE(got.count(At("root/Tools")));
}

TEST_F(ScriptTreeTest, SubfolderListingPassesOverVscodeButNotItsContents) {
  fs::create_directories(At("root/Start/.vscode/settings"));
  std::vector<std::string> list;
  FileTool::CollectionBuildSubLuadFolder(At("root/Start"), false, list);
  EXPECT_EQ(std::count(list.begin(), list.end(), ".vscode"), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), "settings"), 1);
  list.erase(std::remove(list.begin(), list.end(), "settings"), list.end());
  ExpectStartSubtree(list);
}

// --- path helpers ---

TEST_F(FileToolTest, GetFolderNameIsTheSecondToLastPiece) {
  EXPECT_EQ(FileTool::GetFolderName("a/b/c.txt"), "b");
  EXPECT_EQ(FileTool::GetFolderName("a/b/"), "b");
  EXPECT_EQ(FileTool::GetFolderName("/c.txt"), "");
  EXPECT_THROW(FileTool::GetFolderName("c.txt"), std::out_of_range);
}

TEST_F(FileToolTest, CreateRelativePathGivesTheFolderBelowTheStart) {
  EXPECT_EQ(FileTool::CreateRelativePath("Assets/Lua", "C:/proj/Assets/Lua/Game_1/ui/main.lua"),
            "Game_1/ui");
  EXPECT_EQ(FileTool::CreateRelativePath("Assets/Lua", "C:/proj/Assets/Lua/main.lua"), "");
  EXPECT_EQ(FileTool::CreateRelativePath("Assets/Lua", "C:/proj/Assets/Lua/Game_1/main.lua"),
            "Game_1");
  EXPECT_THROW(FileTool::CreateRelativePath("Scripts", "C:/proj/Assets/Lua/main.lua"),
               std::out_of_range);
}

TEST_F(FileToolTest, CreatePathCreatesTheFoldersOfAResourcePath) {
  fs::create_directories(At("root"));
  FileTool::CreatePath(At("root"), "x/y/z.png");
  EXPECT_EQ(Tree(At("root")), (std::set<std::string>{"x/", "x/y/"}));
  FileTool::CreatePath(At("root"), "plain.png");
  EXPECT_EQ(Tree(At("root")), (std::set<std::string>{"x/", "x/y/"}));
}

TEST_F(FileToolTest, RenameFolderMovesItButNotOntoAnExistingPath) {
  WriteText(At("old/f"), "f");
  FileTool::RenameFolder(At("old"), At("new"));
  EXPECT_EQ(ReadText(At("new/f")), "f");
  EXPECT_FALSE(fs::exists(At("old")));

  fs::create_directories(At("taken"));
  EXPECT_THROW(FileTool::RenameFolder(At("new"), At("taken")), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(At("new/f")));
  EXPECT_THROW(FileTool::RenameFolder(At("gone"), At("other")), fs::filesystem_error);
}

}  // namespace
}  // namespace Orvane
