/*
 * Escapes text for URLs one byte at a time, so a multi-byte UTF-8 character becomes several
 * escapes. UrlEncode and PathEncode differ in the bytes they keep and in how they write a space.
 * Neither recognises existing escapes, so encoding twice changes the text again.
 */
#include "engine/data/UrlEncode.h"

namespace Engine {
namespace {

// Escapes "~" and "/", which PathByte keeps; PathByte in turn escapes "!", "*", "(" and ")".
bool Unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '*':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

constexpr char Hex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += Hex[c >> 4];
  out += Hex[c & 0x0f];
}

bool PathByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Without the cast, a negative char would index outside Hex.
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      // A literal "+" becomes "%2B", so the two stay distinct.
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    // Even an empty pair leaves "=" in out, so the next one still gets its "&".
    if (!out.empty()) out += '&';
    out += UrlEncode(key);
    out += '=';
    out += UrlEncode(value);
  }
  return out;
}

std::string PathEncode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (PathByte(c)) {
      out += ch;
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace Engine
