#pragma once
// The comma-separated text form of stored manifests, writer and reader side by side.
//
// Writing: fields are joined by commas; a field is quoted when it holds a comma or a double
// quote or is empty, or when it is a record's first field and opens with a UTF-8 byte-order mark
// (which a reader would skip at the start of the text); inner quotes are doubled; a line break
// inside a field (CRLF, then CR, then LF) becomes a comma and the field is quoted. Every record
// ends with "\n".
//
// Reading, line by line (a line ends at LF, CR or CRLF; a UTF-8 byte-order mark at the start is
// skipped; an empty line ends the text):
//   - a field opening with a quote runs to the next quote followed by a comma or by the line's
//     end; "" inside stands for one quote, any other quote is literal; the comma after the
//     closing quote is consumed;
//   - any other field runs to the next comma, which is consumed;
//   - a comma where a field is to begin is that field's first character (so an empty field must
//     be written quoted), and a comma ending a line makes no empty last field; nothing is trimmed.
// So every record read has a field at least, and a record without fields cannot be written.
// A quoted field cannot span lines: the writer never puts a line break inside one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// An in-memory CSV text: optional header fields, then records of field texts.
struct ORVANE_API CsvDocument {
  std::vector<std::string> headers;               // written as the first record when not empty
  std::vector<std::vector<std::string>> records;  // in file order
};

// One record in text form, ending with "\n". A record needs at least one field: its line would
// be empty, and an empty line ends the text. Throws std::invalid_argument for one without.
ORVANE_API std::string CsvWriteRecord(const std::vector<std::string>& fields);
// The whole document: the header record (if any), then every record. Throws
// std::invalid_argument naming the first record without fields (1-based), writing nothing.
ORVANE_API std::string CsvWrite(const CsvDocument& document);
// Replaces the file at `path` with the document, atomically and flushed to the disk (with its
// folder); the folder must exist. `mode`: the file's permission bits. Throws
// std::filesystem::filesystem_error naming the file, or as CsvWrite, leaving the file as it was.
ORVANE_API void CsvWriteFile(const std::string& path, const CsvDocument& document, unsigned mode = 0644);

// Files come in through the platform's reader (engine/platform/File.h: ReadWholeFile, MappedFile).

// Reads records from a text that outlives the reader. Fields that need no unescaping are views
// into the text itself; the reader allocates only for fields holding doubled quotes.
class ORVANE_API CsvReader {
 public:
  explicit CsvReader(std::string_view text);
  // Reads `text` from `from` on, which must be where a line starts (a part of a larger text):
  // no byte-order mark is skipped there, and lineNumber() counts from that line.
  CsvReader(std::string_view text, size_t from);

  // The next record as owned texts; absent at the end of the text or at the first empty line.
  std::optional<std::vector<std::string>> Next();
  // The same as views, valid until the next call; false (and `fields` empty) at the end.
  bool Next(std::vector<std::string_view>& fields);

  // 1-based line of the record last returned; 0 before the first.
  size_t lineNumber() const { return line_; }
  // Where the next line starts; once Next has returned false, below the text's size exactly when
  // an empty line ended the reading (it is that line's start).
  size_t position() const { return pos_; }

 private:
  void FindLineEnd();
  // The line at `begin` in one pass, when it holds no quote and 16 bytes can be read at a time
  // up to its end: its fields and end. False (fields left partial) sends it to the general way.
  bool SplitPlainLine(size_t begin, std::vector<std::string_view>& fields, size_t& end) const;
  void SplitLine(size_t begin, size_t end, std::vector<std::string_view>& fields);
  std::string_view QuotedField(size_t begin, size_t end, size_t& next);

  std::string_view text_;
  size_t pos_ = 0;           // start of the next line
  size_t lineEnd_ = 0;       // end of the current line (before its line break)
  size_t nextLf_ = 0;        // next LF at or after pos_ (npos: none), found lazily
  size_t nextCr_ = 0;        // next CR at or after pos_ (npos: none), found lazily
  bool searched_ = false;    // whether the two above have been looked for yet
  size_t line_ = 0;
  bool done_ = false;
  std::string unescaped_;    // fields of the current record that held doubled quotes
};

}  // namespace Engine
