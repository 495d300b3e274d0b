/*
 * Checks where a store keeps the texts of its rows and how long they stay readable. In the
 * lifetime tests an inner scope builds a store and saves rows, texts or a raw pointer outside it;
 * the scope ends the store, and only then are the values read. Texts cut from the store's own copy
 * must be used where they lie, while texts from elsewhere must be stored apart. The first test
 * covers the text type alone, since the others compare through it.
 */
#include "launcher/version/storage/detail/RowStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/version/storage/RowText.h"
#include "support/TempFolder.h"

namespace {

using Orvane::RowStore;
using Orvane::RowText;
using Orvane::VersionFileInfo;

TEST(RowText, ReadsComparesAndJoinsLikeAString) {
  RowText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty, "");

  const std::string source = "lobby/a.png";
  RowText text(source);
  EXPECT_EQ(text.size(), source.size());
  EXPECT_STREQ(text.c_str(), "lobby/a.png");
  EXPECT_EQ(text, source);
  EXPECT_EQ(source, text);
  EXPECT_EQ(text, "lobby/a.png");
  EXPECT_NE(text, "lobby/a.pn");
  EXPECT_EQ(text, RowText("lobby/a.png"));
  // Size does not decide the order: at index 6 'a' is less than 'b', though the left text is
  // longer.
  EXPECT_LT(text, RowText("lobby/b"));
  EXPECT_GT(text, std::string_view("lobby/"));
  EXPECT_EQ(text + "!", "lobby/a.png!");
  EXPECT_EQ("/" + text, "/lobby/a.png");
  EXPECT_EQ(std::string("x/") + text, "x/lobby/a.png");
  EXPECT_EQ(text + text, "lobby/a.pnglobby/a.png");
  std::ostringstream out;
  out << text;
  EXPECT_EQ(out.str(), source);

  RowText moved = std::move(text);
  EXPECT_EQ(moved, source);
  RowText assigned;
  assigned = moved;
  // Self-assignment must not drop the bytes before they have been read.
  assigned = assigned;
  EXPECT_EQ(assigned, source);
  EXPECT_EQ(moved, source) << "a copy leaves its source alone";
}

TEST(RowStore, RowsKeepTheirTextsAfterTheStoreAndTheOtherRowsAreGone) {
  std::vector<std::shared_ptr<VersionFileInfo>> rows;
  {
    // Blocks of 64 rows: 200 rows take four of them.
    RowStore store(1, "");
    for (int i = 0; i < 200; ++i)
      rows.push_back(store.Make("folder/file_" + std::to_string(i), "md5_" + std::to_string(i),
                                static_cast<uint64_t>(i), i < 100 ? "1.0" : ""));
  }
  // Each released row has a kept one beside it, whose texts must survive the release.
  for (int i = 0; i < 200; i += 2) rows[static_cast<size_t>(i)].reset();
  for (int i = 1; i < 200; i += 2) {
    const auto& row = *rows[static_cast<size_t>(i)];
    EXPECT_EQ(row.path, "folder/file_" + std::to_string(i));
    EXPECT_STREQ(row.md5.c_str(), ("md5_" + std::to_string(i)).c_str());
    EXPECT_EQ(row.size, static_cast<uint64_t>(i));
    EXPECT_EQ(row.version, i < 100 ? "1.0" : "");
  }
}

TEST(RowStore, ChangedAndCopiedTextsOutliveTheirBlock) {
  RowText copied;
  RowText moved;
  std::shared_ptr<VersionFileInfo> kept;
  {
    RowStore store(4, "");
    auto a = store.Make("a.png", "m1", 1, "2.0");
    auto b = store.Make("b.png", "m2", 2, "2.0");
    copied = a->path;
    moved = std::move(a->md5);
    a->version = "3.0";  // rows share one stored version text; only this row's changes
    EXPECT_EQ(b->version, "2.0");
    // The row gets a new md5 while its path and version stay, which the checks on the copy rely
    // on.
    b->Reset("m3", 3);
    kept = std::make_shared<VersionFileInfo>(*b);  // a copy of the row owns its texts
  }
  EXPECT_EQ(copied, "a.png");
  EXPECT_EQ(moved, "m1");
  EXPECT_EQ(kept->path, "b.png");
  EXPECT_EQ(kept->md5, "m3");
  EXPECT_EQ(kept->version, "2.0");
}

TEST(RowStore, ATextLargerThanABlockGetsABlockOfItsOwn) {
  RowStore store(64, "");
  const std::string longPath(100000, 'p');
  auto small = store.Make("s", "m", 1, "v");
  auto large = store.Make(longPath, "m", 2, "v");
  auto after = store.Make("t", "m", 3, "v");
  EXPECT_EQ(small->path, "s");
  EXPECT_EQ(large->path, longPath);
  EXPECT_EQ(after->path, "t");
}

TEST(RowStore, TextsOfTheCopyAreUsedInPlaceAndEndedByANul) {
  std::vector<std::shared_ptr<VersionFileInfo>> rows;
  const char* copyStart = nullptr;
  {
    const std::string text = "a/one.png,m1,1,v1\nb/two.png,m2,2,v2";
    RowStore store(1, text);  // 64 rows a block: the rows after the first 64 go to a second one
    const std::string_view copy = store.text();
    // Compared before the first Make, because ending a field in place writes a NUL over the
    // separator behind it.
    ASSERT_EQ(copy, text);
    copyStart = copy.data();
    for (int i = 0; i < 70; ++i) {
      // Offsets in the first line: path 0 to 8, md5 10 to 11, version 15 to 16. The second line
      // starts at 18, and its version at 33 to 34 ends the 35-byte text.
      rows.push_back(store.Make(copy.substr(0, 9), copy.substr(10, 2), 1, copy.substr(15, 2)));
      rows.push_back(store.Make(copy.substr(18, 9), "not in the copy", 2, copy.substr(33, 2)));
    }
  }
  // Of 140 rows 40 stay. An even number is erased, so even indexes still hold the "a/one.png" rows
  // and the loop can step in pairs.
  rows.erase(rows.begin(), rows.begin() + 100);  // the first block now holds no row of its own
  for (size_t i = 0; i < rows.size(); i += 2) {
    EXPECT_STREQ(rows[i]->path.c_str(), "a/one.png");
    EXPECT_EQ(rows[i]->path.data(), copyStart) << "used in place";
    EXPECT_STREQ(rows[i]->md5.c_str(), "m1");
    EXPECT_STREQ(rows[i]->version.c_str(), "v1");
    EXPECT_STREQ(rows[i + 1]->path.c_str(), "b/two.png");
    EXPECT_STREQ(rows[i + 1]->md5.c_str(), "not in the copy");
    EXPECT_STREQ(rows[i + 1]->version.c_str(), "v2") << "the copy's last byte ends with a NUL";
  }
}

TEST(RowStore, PartsRowsOutliveEveryStoreAndALargeTextIsCopiedWhole) {
  // Over 4 MiB: copied in parts side by side; each byte tells its place.
  std::string text;
  // The first ten lines are 7 bytes each, which the offsets below use; later ones grow with the
  // digits of i.
  for (size_t i = 0; text.size() < (size_t{5} << 20) + 7; ++i) text += "p" + std::to_string(i) + ",m,1\n";
  std::vector<std::shared_ptr<VersionFileInfo>> rows;
  {
    RowStore whole(0, text);
    const std::string_view copy = whole.text();
    // A plain bool keeps a failure from printing two texts of over 5 MB.
    ASSERT_TRUE(copy == text) << "the copy differs";
    auto parts = RowStore::Parts(whole, {2, 0, 1});
    ASSERT_EQ(parts.size(), 3u);
    // Part 0 goes past its room of two rows, part 1 has none; texts in place and copied.
    for (size_t i = 0; i < 3; ++i)
      rows.push_back(parts[0]->Make(copy.substr(7 * i, 2), copy.substr(7 * i + 3, 1), i, "v0"));  // "pI,m,1\n"
    // The last line, "p446166,m,1" and a line feed, is 12 bytes long, so this slice is "6166,m".
    // It is no field: the comma inside it must stay as it is.
    rows.push_back(parts[1]->Make(copy.substr(copy.size() - 9, 6), "not in the text", 4, "v1"));
    rows.push_back(parts[2]->Make(copy.substr(21, 2), copy.substr(24, 1), 5, "v2"));
  }
  rows.erase(rows.begin());  // a carved block and the large one go last, in any order
  // With the first row erased, indexes 0 and 1 are part 0's second and third rows, 2 is part 1's
  // and 3 is part 2's.
  EXPECT_STREQ(rows[0]->path.c_str(), "p1");
  EXPECT_STREQ(rows[1]->path.c_str(), "p2");
  EXPECT_STREQ(rows[1]->version.c_str(), "v0");
  EXPECT_EQ(rows[2]->path.str(), text.substr(text.size() - 9, 6));
  EXPECT_STREQ(rows[2]->md5.c_str(), "not in the text");
  EXPECT_STREQ(rows[3]->path.c_str(), "p3");
  EXPECT_STREQ(rows[3]->md5.c_str(), "m");
  EXPECT_STREQ(rows[3]->version.c_str(), "v2");
}

TEST(RowStore, AFileIsReadIntoTheBlockItsRowsPointInto) {
  TempFolder folder;
  const std::string path = folder.path() + "/versions.csv";
  // No line feed after the last field: the NUL that ends it goes past the file's bytes.
  const std::string content = "1.0\nlobby/a.png,m1,7,v1";
  WriteText(path, content);
  std::shared_ptr<VersionFileInfo> row;
  const char* textStart = nullptr;
  {
    RowStore store(path);
    const std::string_view text = store.text();
    ASSERT_EQ(text, content);
    textStart = text.data();
    // "1.0" and its line feed take 4 bytes, so the path is at 4 to 14, the md5 at 16 to 17 and the
    // version at 21 to 22, the end of the 23 bytes.
    row = store.Make(text.substr(4, 11), text.substr(16, 2), 7, text.substr(21, 2));
  }
  EXPECT_EQ(row->path.data(), textStart + 4) << "used in place";
  EXPECT_STREQ(row->path.c_str(), "lobby/a.png");
  EXPECT_STREQ(row->md5.c_str(), "m1");
  EXPECT_STREQ(row->version.c_str(), "v1");

  WriteText(path, "");
  RowStore empty(path);
  EXPECT_EQ(empty.text(), "");
  // Even with zero bytes of text, data() must point at a NUL and not be null.
  EXPECT_STREQ(empty.text().data(), "");

  EXPECT_THROW(RowStore(folder.path() + "/missing"), std::filesystem::filesystem_error);
  // A folder exists, so a check for existence alone would not refuse it.
  EXPECT_THROW(RowStore(folder.path()), std::filesystem::filesystem_error) << "a folder";
}

}  // namespace
