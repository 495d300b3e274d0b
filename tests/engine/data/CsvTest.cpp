/*
 * Pins down the CSV dialect from both ends: what the reader makes of given text, what the writer
 * produces, and that rows survive a trip through both. ReadAll drains a CsvReader into owned
 * strings, which are compared with tables of cases or with a second, plainer parser run on random
 * text. Round trips pass a CsvDocument through CsvWrite and back, allowing for line breaks that
 * the writer turns into commas. The CsvFiles tests work on real files in a fresh folder and also
 * try ReadWholeFile and MappedFile on their own.
 */
#include "engine/data/Csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"

namespace {

using Engine::CsvDocument;
using Engine::CsvReader;
using Engine::CsvWrite;
using Engine::CsvWriteRecord;
using Records = std::vector<std::vector<std::string>>;

// Copies the fields into strings of their own, so the records outlive the text and a temporary may
// be passed, as ReadAll(CsvWrite(document)) does.
Records ReadAll(std::string_view text) {
  CsvReader reader(text);
  Records records;
  while (auto record = reader.Next()) records.push_back(*record);
  return records;
}

struct ReadCase {
  const char* name;
  std::string text;
  Records expected;
};

// A comma that opens a field is content, not a separator: in a,,b the first comma ends a and the
// second starts the next field, which reads as ,b. An empty field therefore has to be written as
// two quotes, and a comma at the line's end adds nothing.
TEST(CsvReader, ReadsRecordsByTheDialectRules) {
  const std::vector<ReadCase> cases = {
      {"plain fields", "a,b,c", {{"a", "b", "c"}}},
      {"final line feed", "a,b\n", {{"a", "b"}}},
      {"empty text", "", {}},
      {"LF, CRLF and CR end lines", "a\nb\r\nc\rd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"byte-order mark skipped", "\xEF\xBB\xBFv1\nx", {{"v1"}, {"x"}}},
      {"mark after the start is text", "a\n\xEF\xBB\xBF", {{"a"}, {"\xEF\xBB\xBF"}}},
      {"empty line ends the text (LF)", "a\n\nb", {{"a"}}},
      {"empty line ends the text (CRLF)", "a\r\n\r\nb", {{"a"}}},
      {"empty line ends the text (CR)", "a\r\rb", {{"a"}}},
      {"leading empty line", "\nb", {}},
      {"comma opening a field is its first character", "a,,b", {{"a", ",b"}}},
      {"comma opening the first field", ",a", {{",a"}}},
      {"a lone comma between commas", "a,,,b", {{"a", ",", "b"}}},
      {"trailing comma makes no empty field", "a,b,", {{"a", "b"}}},
      {"trailing comma after a quoted field", "\"a\",", {{"a"}}},
      {"comma after a trailing comma", "a,,", {{"a", ","}}},
      {"no trimming", " a , b ", {{" a ", " b "}}},
      {"quoted comma", "\"a,b\",c", {{"a,b", "c"}}},
      {"quoted empty field", "\"\",x", {{"", "x"}}},
      {"quoted empty field alone", "\"\"", {{""}}},
      {"quoted empty last field", "a,\"\"", {{"a", ""}}},
      {"doubled quote", "\"a\"\"b\"", {{"a\"b"}}},
      {"only a doubled quote", "\"\"\"\",x", {{"\"", "x"}}},
      {"doubled quote before the closing one", "\"a\"\"\",b", {{"a\"", "b"}}},
      {"lone quote inside is literal", "\"a\"b\",c", {{"a\"b", "c"}}},
      {"unterminated quoted field runs to the line end", "\"abc\nd", {{"abc"}, {"d"}}},
      {"quote inside an unquoted field", "ab\"c,d", {{"ab\"c", "d"}}},
      {"doubled quotes in two fields", "\"x\"\"y\",\"p\"\"q\"", {{"x\"y", "p\"q"}}},
      {"quoted field does not span lines", "\"a\nb\"", {{"a"}, {"b\""}}},
      {"manifest rows", "1.0\ngame_1/a.png,abc,12,\"\"\n",
       {{"1.0"}, {"game_1/a.png", "abc", "12", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.text), c.expected) << c.name;
}

// The reading rules for lines without quotes, written out plainly, to check the reader's fast
// way through such lines against.
Records ReadWithoutQuotes(std::string_view text) {
  Records records;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (end == at) break;
    std::vector<std::string> fields;
    for (size_t field = at; field < end;) {
      // Searching from field + 1 keeps a comma at the field's own start as content. In a,,b the
      // search from 1 finds the comma at 1, and the one from 3 finds none and stops at 4, giving a
      // and ,b. After a trailing comma, field equals end and the loop stops.
      size_t comma = std::min(text.find(',', field + 1), end);
      fields.emplace_back(text.substr(field, comma - field));
      field = comma + 1;
    }
    records.push_back(fields);
    // A CRLF pair is one break and takes two steps, a lone CR or LF one. At the end of the text
    // compare sees no characters, so at becomes size + 1 and the loop ends.
    at = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
  }
  return records;
}

TEST(CsvReader, LongLinesFollowTheSameRules) {
  // Lines of a few dozen bytes, as manifests have, with commas, line ends and runs of commas at
  // every offset.
  std::mt19937 random(7);
  // Holds no quote, which ReadWithoutQuotes does not handle. Of its 13 characters 3 are commas and
  // 2 are breaks, so runs of both turn up.
  const char alphabet[] = "aaaaaaab,,,\r\n";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 120, 'a');
    for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    ASSERT_EQ(ReadAll(text), ReadWithoutQuotes(text)) << testing::PrintToString(text);
  }
  // Pads of 20 characters keep the first 16 bytes free of quotes, so a reader that judged a line
  // by its first block alone would miss the quote further on.
  const std::string pad(20, 'p');
  const std::vector<ReadCase> quoted = {
      {"quoted field after the first 16 bytes", pad + ",\"x,y\",b", {{pad, "x,y", "b"}}},
      {"quote inside a long unquoted field", pad + "\"q,b\n" + pad, {{pad + "\"q", "b"}, {pad}}},
      {"quote on the next line only", pad + ",a\n\"" + pad + "\"", {{pad, "a"}, {pad}}},
  };
  for (const auto& c : quoted) EXPECT_EQ(ReadAll(c.text), c.expected) << c.name;
}

TEST(CsvReader, CountsLinesOfTheRecordsItReturns) {
  // The literal is split after the mark because a hex escape takes in all hex digits that follow
  // it, and a is one.
  CsvReader reader("\xEF\xBB\xBF" "a\r\nb\nc\rd");
  EXPECT_EQ(reader.lineNumber(), 0u);
  for (size_t line = 1; line <= 4; ++line) {
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.lineNumber(), line);
  }
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.Next()) << "the end stays the end";
}

TEST(CsvReader, ViewsPointIntoTheTextUnlessUnescaped) {
  std::string text = "plain,\"quoted\",\"dou\"\"bled\"";
  CsvReader reader(text);
  std::vector<std::string_view> fields;
  ASSERT_TRUE(reader.Next(fields));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].data(), text.data());
  // The view starts inside the quotes: plain and its comma fill 0 to 5, and the opening quote is
  // at 6.
  EXPECT_EQ(fields[1].data(), text.data() + 7);
  EXPECT_EQ(fields[2], "dou\"bled");
  EXPECT_FALSE(reader.Next(fields));
  EXPECT_TRUE(fields.empty());
}

// Each break becomes one comma: a CRLF pair gives one, but LF followed by CR is two breaks and
// gives two. Those commas then make the field need quotes. An empty field gets quotes because,
// left bare, its closing comma would be read as the next field's first character.
TEST(CsvWriter, QuotesAndReplacesLineBreaks) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"abc"}, "abc\n"},
      {{""}, "\"\"\n"},
      {{"a b"}, "a b\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"a\"b"}, "\"a\"\"b\"\n"},
      {{"a\r\nb"}, "\"a,b\"\n"},
      {{"a\rb\nc"}, "\"a,b,c\"\n"},
      {{"\n\r"}, "\",,\"\n"},
      {{"x", "", "y"}, "x,\"\",y\n"},
      {{"p", "m", "4294967296", ""}, "p,m,4294967296,\"\"\n"},
      // A leading byte-order mark is quoted, so a reader does not skip it as the text's mark.
      {{"\xEF\xBB\xBF" "a", "b"}, "\"\xEF\xBB\xBF" "a\",b\n"},
      {{"\xEF\xBB\xBF"}, "\"\xEF\xBB\xBF\"\n"},
      {{"a", "\xEF\xBB\xBF"}, "a,\xEF\xBB\xBF\n"},
      {{"a\xEF\xBB\xBF"}, "a\xEF\xBB\xBF\n"},
  };
  for (const auto& [fields, text] : cases) EXPECT_EQ(CsvWriteRecord(fields), text);
}

TEST(CsvRoundTrip, LeadingByteOrderMarkOfTheFirstFieldIsKept) {
  const std::string mark = "\xEF\xBB\xBF";
  for (const Records& records : {Records{{mark + "v1", "x"}, {mark}}, Records{{mark}}, Records{{mark + mark}}}) {
    CsvDocument document;
    document.records = records;
    EXPECT_EQ(ReadAll(CsvWrite(document)), records);
    // Written after a mark of the file's own, too.
    EXPECT_EQ(ReadAll(mark + CsvWrite(document)), records);
  }
  CsvDocument headed;
  // With headers, the file's first field is a header, so quoting the mark has to follow the first
  // line written, not the first record.
  headed.headers = {mark + "h"};
  headed.records = {{"r"}};
  EXPECT_EQ(ReadAll(CsvWrite(headed)), (Records{{mark + "h"}, {"r"}}));
}

TEST(CsvWriter, WritesHeadersFirst) {
  CsvDocument document;
  document.headers = {"h1", "h2"};
  document.records = {{"a", "b"}, {""}};
  EXPECT_EQ(CsvWrite(document), "h1,h2\na,b\n\"\"\n");
}

// Gives a field as it should read back, one comma for each break: CR CR LF becomes two, for the
// lone CR and then the pair.
std::string BreaksToCommas(std::string field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') ++i;
    out.push_back(field[i] == '\r' || field[i] == '\n' ? ',' : field[i]);
  }
  return out;
}

TEST(CsvRoundTrip, AwkwardRowsReadBackAsWritten) {
  CsvDocument document;
  document.records = {
      {""},
      {"a/b.png", "md5", "12", ""},
      {"\"", ",", "\"\"", ",\""},
      {"a\",", "\",b", "x\"\"", "\"quoted\""},
      {"line\r\nbreak", "cr\ronly", "lf\nonly", "\r\n\r\n"},
      {" spaced ", "\xEF\xBB\xBF" "mark", "", ""},
  };
  // Every text of up to four characters from the awkward ones, alone and before another field.
  const std::string alphabet = "a,\"\r\n";
  // Each pass appends the five characters to the texts of the previous length, which lie between
  // begin and end. That makes 1 + 5 + 25 + 125 + 625 = 781 texts, with two records for each.
  std::vector<std::string> texts = {""};
  for (size_t begin = 0, length = 1; length <= 4; ++length) {
    size_t end = texts.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    begin = end;
  }
  for (const auto& text : texts) {
    // Alone, an empty text must not become an empty line; before z, a quote or comma at the text's
    // end must not swallow the separator.
    document.records.push_back({text});
    document.records.push_back({text, "z"});
  }

  Records read = ReadAll(CsvWrite(document));
  // The loop below indexes both lists by r, so a difference in length has to end the test here.
  ASSERT_EQ(read.size(), document.records.size());
  for (size_t r = 0; r < read.size(); ++r) {
    std::vector<std::string> expected;
    for (const auto& field : document.records[r]) expected.push_back(BreaksToCommas(field));
    EXPECT_EQ(read[r], expected) << "record " << r;
  }
}

// No line holds a record without fields: written as an empty line, it would end the text for
// every reader and lose the records after it.
TEST(CsvRoundTrip, ARecordWithoutFieldsIsRefusedNotWrittenAsAnEmptyLine) {
  CsvDocument document;
  // The empty record has index 1, and the message counts from 1, hence record 2.
  document.records = {{"1.0"}, {}, {"a", "b", "1", ""}};
  try {
    CsvWrite(document);
    ADD_FAILURE() << "written";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Csv: record 2 has no fields, and no line can hold none");
  }
  EXPECT_THROW(CsvWriteRecord({}), std::invalid_argument);
  // Without it, the records around it and one of a single empty field read back as written.
  document.records = {{"1.0"}, {""}, {"a", "b", "1", ""}};
  EXPECT_EQ(ReadAll(CsvWrite(document)), document.records);
}

class CsvFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string and names the
    // real folder only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "csvtest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(CsvFiles, WriteFileReplacesTheWholeFile) {
  std::string path = (dir_ / "versions.csv").string();
  // The old content is longer than the new, so overwriting it without cutting off the rest would
  // leave a tail of x.
  std::ofstream(path) << std::string(1000, 'x') << "\n";
  CsvDocument document;
  document.records = {{"1.0"}, {"a", "b", "1", ""}};
  Engine::CsvWriteFile(path, document);
  EXPECT_EQ(Engine::ReadWholeFile(path), "1.0\na,b,1,\"\"\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
      << "no temporary file is left behind";
}

TEST_F(CsvFiles, ARefusedDocumentLeavesTheFileAsItWas) {
  std::string path = (dir_ / "versions.csv").string();
  std::ofstream(path) << "1.0\na,b,1,\"\"\n";
  CsvDocument document;
  // The first record is valid, so a writer that sent rows straight to the file would have changed
  // it before meeting the second.
  document.records = {{"2.0"}, {}};
  EXPECT_THROW(Engine::CsvWriteFile(path, document), std::invalid_argument);
  EXPECT_EQ(Engine::ReadWholeFile(path), "1.0\na,b,1,\"\"\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(CsvFiles, ReadersNameAMissingFile) {
  std::string path = (dir_ / "missing.csv").string();
  for (int mapped = 0; mapped < 2; ++mapped) {
    try {
      if (mapped)
        Engine::MappedFile file(path);
      else
        Engine::ReadWholeFile(path);
      ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
      EXPECT_EQ(e.path1(), path);
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
  }
  EXPECT_THROW(Engine::MappedFile file(dir_.string()), std::filesystem::filesystem_error)
      << "a folder is no file";
}

TEST_F(CsvFiles, ReadersReturnTheBytesAsStored) {
  std::string path = (dir_ / "bytes").string();
  // The length is given because the null at index 1 would end a plain C string.
  std::string bytes("a\0b\r\n\xff", 6);
  bytes += std::string(100000, 'x');  // more than one page, so the mapping is a real one
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(Engine::ReadWholeFile(path), bytes);
  {
    Engine::MappedFile file(path);
    EXPECT_EQ(file.text(), bytes);
    // Replacing the file by rename leaves the mapped content as it was.
    Engine::WriteFileAtomic(path, std::string_view("new"));
    EXPECT_EQ(file.text(), bytes);
  }
  // Leaves a file of no bytes. mmap refuses a length of zero, so this is a case of its own for a
  // mapped reader.
  std::ofstream(path, std::ios::trunc).close();
  EXPECT_EQ(Engine::ReadWholeFile(path), "");
  EXPECT_EQ(Engine::MappedFile(path).text(), "");
}

TEST_F(CsvFiles, ReadersReadFilesThatReportNoSize) {
  // Files of /proc report size 0 but have content: neither reader may stop at the size.
  std::string self = Engine::ReadWholeFile("/proc/self/status");
  EXPECT_NE(self.find("Name:"), std::string::npos);
  Engine::MappedFile mapped("/proc/self/status");
  EXPECT_NE(mapped.text().find("Name:"), std::string_view::npos);
}

}  // namespace
