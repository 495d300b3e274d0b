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

}  // namespace

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& charset) {
  iconv_t handle = iconv_open("UTF-8", charset.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Converter converter{handle};
  static constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
  const size_t unit = UnitBytes(charset);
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

}  // namespace Engine
