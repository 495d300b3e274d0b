#include "engine/platform/TextConverter.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace Engine {
namespace {

// Bytes to pass over after a sequence that does not decode: one code unit.
size_t UnitBytes(const std::string& charset) {
  std::string name;
  for (char c : charset) {
    if (c != '-' && c != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (name.starts_with("UTF16") || name.starts_with("UCS2")) return 2;
  if (name.starts_with("UTF32") || name.starts_with("UCS4")) return 4;
  return 1;
}

struct Converter {
  iconv_t handle;
  ~Converter() { iconv_close(handle); }
};

// `bytes` from `from` to `to`; each sequence that does not decode becomes `replacement` (U+FFFD
// in `to`) and decoding goes on `unit` bytes later.
std::optional<std::string> Convert(std::string_view bytes, const std::string& from, const std::string& to,
                                   std::string_view replacement, size_t unit) {
  iconv_t handle = iconv_open(to.c_str(), from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Converter converter{handle};
  const std::string_view Replacement = replacement;
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t written = 0;
  while (true) {
    char* outPtr = out.data() + written;
    size_t outLeft = out.size() - written;
    size_t rc = inLeft == 0 ? iconv(converter.handle, nullptr, nullptr, &outPtr, &outLeft)  // flush state
                            : iconv(converter.handle, &in, &inLeft, &outPtr, &outLeft);
    int error = errno;
    written = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ: a sequence that does not decode; EINVAL: an incomplete one at the end.
    if (out.size() - written < Replacement.size()) out.resize(out.size() * 2);
    out.replace(written, Replacement.size(), Replacement);
    written += Replacement.size();
    if (error == EINVAL) break;
    size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
  }
  out.resize(written);
  return out;
}

}  // namespace

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& charset) {
  return Convert(bytes, charset, "UTF-8", "\xEF\xBF\xBD", UnitBytes(charset));
}

std::optional<std::string> ConvertFromUtf8(std::string_view text, const std::string& charset) {
  // U+FFFD in the target charset; absent there (a single-byte charset), "?" stands in.
  std::optional<std::string> replacement = Convert("\xEF\xBF\xBD", "UTF-8", charset, "?", 3);
  if (!replacement) return std::nullopt;
  return Convert(text, "UTF-8", charset, replacement->empty() ? "?" : *replacement, 1);
}

}  // namespace Engine
