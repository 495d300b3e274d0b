#include "engine/data/Csv.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/data/ByteBlock.h"
#include "engine/data/ByteScan.h"
#include "engine/platform/AtomicFile.h"

namespace Engine {
namespace {

constexpr size_t npos = std::string_view::npos;

size_t Find(std::string_view text, char c, size_t from) {
  if (from >= text.size()) return npos;
  const char* hit = FindByte(text.data() + from, text.data() + text.size(), c);
  return hit ? static_cast<size_t>(hit - text.data()) : npos;
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// `first`: the record's first field. One that opens with a byte-order mark is quoted, since a
// reader skips a mark at the start of the text.
void AppendField(std::string& out, std::string_view field, bool first) {
  bool lineBreak = field.find_first_of("\r\n") != npos;
  bool quote = field.empty() || lineBreak || field.find_first_of(",\"") != npos ||
               (first && field.starts_with(ByteOrderMark));
  if (!quote) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\r') {
      // CRLF counts as one break, so it becomes one comma.
      if (i + 1 < field.size() && field[i + 1] == '\n') ++i;
      out.push_back(',');
    } else if (c == '\n') {
      out.push_back(',');
    } else if (c == '"') {
      out.append("\"\"");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// `number`: the record's place in its document (1-based), for the refusal of an empty one.
void AppendRecord(std::string& out, const std::vector<std::string>& fields, size_t number) {
  // Its line would be empty, and an empty line ends the text for every reader.
  if (fields.empty())
    throw std::invalid_argument("Csv: record " + std::to_string(number) + " has no fields, and no line can hold none");
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    AppendField(out, fields[i], i == 0);
  }
  out.push_back('\n');
}

}  // namespace

std::string CsvWriteRecord(const std::vector<std::string>& fields) {
  std::string out;
  AppendRecord(out, fields, 1);
  return out;
}

std::string CsvWrite(const CsvDocument& document) {
  size_t estimate = 0;
  for (const auto& record : document.records) {
    for (const auto& field : record) estimate += field.size() + 1;
    estimate += 1;
  }
  std::string out;
  out.reserve(estimate + estimate / 16 + 16);
  if (!document.headers.empty()) AppendRecord(out, document.headers, 0);
  for (size_t i = 0; i < document.records.size(); ++i) AppendRecord(out, document.records[i], i + 1);
  return out;
}

void CsvWriteFile(const std::string& path, const CsvDocument& document, unsigned mode) {
  WriteFileAtomic(path, std::string_view(CsvWrite(document)), /*flush=*/true, mode);
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

CsvReader::CsvReader(std::string_view text, size_t from) : text_(text), pos_(from) {}

void CsvReader::FindLineEnd() {
  // Each of LF and CR is searched once per occurrence, so a text without CR costs one memchr
  // for it in all.
  if (!searched_ || (nextLf_ != npos && nextLf_ < pos_)) nextLf_ = Find(text_, '\n', pos_);
  if (!searched_ || (nextCr_ != npos && nextCr_ < pos_)) nextCr_ = Find(text_, '\r', pos_);
  searched_ = true;
  lineEnd_ = std::min({nextLf_, nextCr_, text_.size()});
}

std::optional<std::vector<std::string>> CsvReader::Next() {
  std::vector<std::string_view> views;
  if (!Next(views)) return std::nullopt;
  std::vector<std::string> fields;
  fields.reserve(views.size());
  for (auto view : views) fields.emplace_back(view);
  return fields;
}

bool CsvReader::Next(std::vector<std::string_view>& fields) {
  fields.clear();
  if (done_ || pos_ >= text_.size()) {
    done_ = true;
    return false;
  }
  size_t begin = pos_;
  size_t end;
  bool split = SplitPlainLine(begin, fields, end);
  if (!split) {
    fields.clear();
    FindLineEnd();
    end = lineEnd_;
  }
  if (end == begin) {
    // An empty line ends the text.
    fields.clear();
    done_ = true;
    return false;
  }
  if (end == text_.size()) {
    pos_ = end;
  } else if (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') {
    pos_ = end + 2;
  } else {
    pos_ = end + 1;
  }
  ++line_;
  unescaped_.clear();
  if (!split) SplitLine(begin, end, fields);
  return true;
}

bool CsvReader::SplitPlainLine(size_t begin, std::vector<std::string_view>& fields,
                               size_t& end) const {
#if ORVANE_BYTE_BLOCK
  // The splitting rule of SplitLine without quotes: a field runs to the next comma after its
  // first character.
  const char* text = text_.data();
  const size_t size = text_.size();
  size_t field = begin;
  for (size_t at = begin; size - at >= ByteBlock::Size; at += ByteBlock::Size) {
    const ByteBlock bytes = ByteBlock::Load(text + at);
    const ByteBlock endBytes = bytes.Equal('\n') | bytes.Equal('\r');
    const ByteBlock commaBytes = bytes.Equal(',');
    const ByteBlock quoteBytes = bytes.Equal('"');
    if (!(endBytes | commaBytes | quoteBytes).Any()) continue;
    const uint32_t ends = endBytes.Mask();
    const uint32_t inLine = ends ? (1u << std::countr_zero(ends)) - 1 : 0xFFFFu;
    if (quoteBytes.Mask() & inLine) return false;
    for (uint32_t commas = commaBytes.Mask() & inLine; commas != 0; commas &= commas - 1) {
      size_t c = at + static_cast<size_t>(std::countr_zero(commas));
      if (c == field) continue;  // a comma opening a field is its first character
      fields.emplace_back(text + field, c - field);
      field = c + 1;
    }
    if (ends) {
      end = at + static_cast<size_t>(std::countr_zero(ends));
      if (field < end) fields.emplace_back(text + field, end - field);
      return true;
    }
  }
#else
  (void)begin;
  (void)fields;
  (void)end;
#endif
  return false;
}

void CsvReader::SplitLine(size_t begin, size_t end, std::vector<std::string_view>& fields) {
  size_t p = begin;
  while (p < end) {
    if (text_[p] == '"') {
      size_t next = end;
      fields.push_back(QuotedField(p, end, next));
      p = next;
      continue;
    }
    // A comma here is the field's own first character, so the search starts after it.
    const char* hit = FindByte(text_.data() + p + 1, text_.data() + end, ',');
    size_t comma = hit ? static_cast<size_t>(hit - text_.data()) : end;
    fields.push_back(text_.substr(p, comma - p));
    p = comma + 1;  // past the comma; a comma ending the line opens no field
  }
}

std::string_view CsvReader::QuotedField(size_t begin, size_t end, size_t& next) {
  size_t segment = begin + 1;  // start of the text not yet taken into the field
  size_t i = segment;
  bool copied = false;
  size_t copyStart = 0;
  size_t contentEnd = end;     // an unterminated field runs to the line's end
  next = end;
  while (i < end) {
    const char* hit = FindByte(text_.data() + i, text_.data() + end, '"');
    if (!hit) break;
    size_t q = static_cast<size_t>(hit - text_.data());
    if (q + 1 == end || text_[q + 1] == ',') {
      contentEnd = q;
      next = q + 2;  // past the closing quote and its comma (or past the line's end)
      break;
    }
    if (text_[q + 1] == '"') {
      if (!copied) {
        // The unescaped text of one line never exceeds the line, so views into it stay valid
        // for the whole record.
        if (unescaped_.capacity() < end - begin) unescaped_.reserve(end - begin);
        copied = true;
        copyStart = unescaped_.size();
      }
      unescaped_.append(text_.data() + segment, q + 1 - segment);
      i = q + 2;
      segment = i;
      continue;
    }
    i = q + 1;  // a lone quote inside the field is literal
  }
  if (!copied) return text_.substr(begin + 1, contentEnd - begin - 1);
  if (contentEnd > segment) unescaped_.append(text_.data() + segment, contentEnd - segment);
  return std::string_view(unescaped_).substr(copyStart);
}

}  // namespace Engine
