// The CSV reader against the reference reader, in both of its forms (owned and views), and the
// writer's round trip: what CsvWrite writes, CsvReader reads back field for field.

#include <string>
#include <vector>

#include "engine/data/Csv.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = Fuzz::Text(data, size);
  const auto expected = Fuzz::ReferenceCsv(text);

  Engine::CsvReader owned(text);
  Engine::CsvReader views(text);
  std::vector<std::string_view> fields;
  size_t count = 0;
  while (auto record = owned.Next()) {
    Fuzz::Check(count < expected.size(), "more records than the reference");
    Fuzz::Check(*record == expected[count], "a record differs from the reference");
    Fuzz::Check(views.Next(fields), "the view form ended early");
    Fuzz::Check(std::vector<std::string>(fields.begin(), fields.end()) == expected[count],
                "a record's views differ from the reference");
    ++count;
    Fuzz::Check(owned.lineNumber() == count && views.lineNumber() == count, "line number");
  }
  Fuzz::Check(count == expected.size(), "fewer records than the reference");
  Fuzz::Check(!views.Next(fields) && fields.empty(), "the view form goes on after the end");
  Fuzz::Check(!owned.Next(), "the reader goes on after the end");

  // The writer: the records read, which hold no line break and at least one field each (the
  // writer would make a line break a comma, and an empty record an empty line).
  Engine::CsvDocument document;
  document.records = expected;
  if (!document.records.empty() && document.records.size() % 2 == 0) {
    document.headers = document.records.front();
    document.records.erase(document.records.begin());
  }
  const std::string written = Engine::CsvWrite(document);
  Engine::CsvReader back(written);
  if (!document.headers.empty()) {
    auto headers = back.Next();
    Fuzz::Check(headers && *headers == document.headers, "headers do not read back");
  }
  for (const auto& record : document.records) {
    auto read = back.Next();
    Fuzz::Check(read && *read == record, "a written record does not read back");
  }
  Fuzz::Check(!back.Next(), "a written document reads back longer");
  return 0;
}
