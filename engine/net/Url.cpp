/*
 * Sorts and rewrites the addresses of web requests without keeping any state. LocalPath decides
 * whether a request is read from disk or goes to the network, leaning on HasScheme for that and on
 * PercentDecode for file addresses. A network address is then escaped for sending, and its scheme
 * limits where redirects may lead.
 */
#include "engine/net/Url.h"

#include <algorithm>
#include <cctype>

#include "engine/net/detail/HeaderText.h"

namespace Engine {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeForTransfer(std::string_view url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  // Unsigned, because a negative char would give a negative index into hex below. '%' is not in
  // the list, so an address that is already escaped is not escaped twice. Byte 0xC3 becomes "%C3":
  // 0xC3 >> 4 is 12, 0xC3 & 15 is 3.
  for (unsigned char c : url) {
    bool bad = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
               c == '`' || c == '{' || c == '|' || c == '}';
    if (!bad) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool HasScheme(std::string_view url) {
  size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  return std::all_of(url.begin(), url.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> LocalPath(std::string_view url) {
  // A file inside the app package's archive, as Android names it: read locally, as it stands.
  if (StartsWithNoCase(url, "jar:file://")) return std::string(url);
  if (StartsWithNoCase(url, "file://")) {
    std::string_view rest = url.substr(7);
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    return PercentDecode(rest);
  }
  if (HasScheme(url)) return std::nullopt;
  return std::string(url);
}

const char* RedirectProtocols(std::string_view url) {
  constexpr std::string_view secure = "https://";
  const bool isSecure = url.size() >= secure.size() && std::equal(secure.begin(), secure.end(), url.begin(), [](char a, char b) {
                          return a == std::tolower(static_cast<unsigned char>(b));
                        });
  return isSecure ? "https" : "http,https";
}

std::string AddressForLog(std::string_view url) {
  std::string_view rest = url;
  std::string out;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos && HasScheme(url)) {
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
    // The last '@' counts, so a password holding an unescaped '@' is cut off whole.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    out.append(url.substr(0, hostStart)).append(authority);
    rest = url.substr(hostEnd);
  }
  out.append(rest.substr(0, rest.find_first_of("?#")));
  return out;
}

}  // namespace Engine
