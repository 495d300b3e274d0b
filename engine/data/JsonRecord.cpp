/*
 * Checks and parses JSON text, and supplies the non-template helpers that the mapping templates
 * call while reading and writing. ParseJson passes the text through a NUL search, NestingWithin
 * and then the library's parser; the first step to fail ends the call with an error text and a
 * discarded value, which FromJson tests for. Read failures go through Fail, with the kind and path
 * that KindName, AppendKey and AppendIndex supply. For writing, FloatAsDouble prepares floats and
 * Dump makes the final text.
 */
#include "engine/data/JsonRecord.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Engine::JsonDetail {

// One pass with a counter instead of recursion, so deep input costs no stack here. With maxDepth
// 2, "[[1]]" passes and "[[[" fails at its third bracket; brackets inside strings do not count.
bool NestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        --depth;  // unbalanced closers are the parser's to report
        break;
      default:
        break;
    }
  }
  return true;
}

const char* KindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    // The parser stores integers without a minus sign as unsigned, so both types share one name.
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::binary:
      return "binary";
    case nlohmann::json::value_t::discarded:
      return "invalid";
  }
  return "invalid";
}

// The constant false lets a reader write "return Fail(...)". An empty path means the top-level
// value, so no key is named.
bool Fail(std::string* error, const std::string& path, const std::string& what) {
  if (!error) return false;
  if (path.empty()) {
    *error = "Json: " + what;
  } else {
    *error = "Json: key \"" + path + "\": " + what;
  }
  return false;
}

bool ExpectedKind(std::string* error, const std::string& path, const char* expected,
                  const nlohmann::json& value) {
  return Fail(error, path, std::string("expected ") + expected + ", got " + KindName(value));
}

void AppendKey(std::string& path, const char* key) {
  if (!path.empty()) path += '.';
  path += key;
}

// No dot precedes the bracket: "list", index 1, then key "id" gives "list[1].id".
void AppendIndex(std::string& path, size_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

// Plain widening would turn 0.1f into 0.10000000149011612; going through the text "0.1" gives the
// double that prints as 0.1.
double FloatAsDouble(float value) {
  char text[64];
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
  // libc++ before 14 (the browser toolchain's) has no floating-point to_chars: the fewest
  // significant digits that read back as the same float, which is what to_chars gives.
  if (!std::isfinite(value)) return value;
  // Nine significant digits identify any finite float, so the loop ends with a text that reads
  // back equal.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
#else
  // One byte is held back because to_chars writes no terminator and strtod needs one.
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  if (ec != std::errc()) return value;
  *end = '\0';
#endif
  return std::strtod(text, nullptr);
}

// Indent -1 means compact output. The replace handler matters because the default one throws on
// invalid UTF-8.
std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace Engine::JsonDetail

namespace Engine {

using JsonDetail::Fail;

nlohmann::json ParseJson(std::string_view text, std::string* error) {
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    Fail(error, {}, "NUL byte at offset " + std::to_string(nul));
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (!JsonDetail::NestingWithin(text, MaxJsonDepth)) {
    Fail(error, {}, "nesting deeper than " + std::to_string(MaxJsonDepth) + " levels");
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep position and reason. The
    // library also quotes the text it stopped in ("; last read: '...'"): documents come from
    // servers and hold tokens, and their errors reach logs, so that goes too.
    std::string_view what = e.what();
    if (!what.empty() && what.front() == '[') {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (size_t quoted = what.find("; last read:"); quoted != std::string_view::npos) what = what.substr(0, quoted);
    // The view points into the exception's own text, so it is copied while e is still alive.
    Fail(error, {}, std::string(what));
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

}  // namespace Engine
