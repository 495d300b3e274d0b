#pragma once
// The one text converter: bytes in a named character set to UTF-8, through iconv. Web responses
// (their Content-Type's charset) and text files (their byte-order mark) both use it.

#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

// `bytes` in `charset` ("ISO-8859-1", "windows-1252", "UTF-16LE", ...) as UTF-8. Byte sequences
// that do not decode, and an incomplete one at the end, each become U+FFFD; decoding goes on
// after them (a whole code unit later for UTF-16 and UTF-32). Nothing if iconv does not know the
// charset.
ORVANE_API std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& charset);

// UTF-8 `text` as bytes in `charset` (no byte-order mark for "UTF-16LE" / "UTF-16BE"). Each byte
// that does not decode as UTF-8 becomes U+FFFD in `charset` ("?" where it has none); an
// incomplete sequence at the end becomes one. Nothing if iconv does not know the charset.
ORVANE_API std::optional<std::string> ConvertFromUtf8(std::string_view text, const std::string& charset);

}  // namespace Engine
