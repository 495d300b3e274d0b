#pragma once
// Form-style URL encoding of UTF-8 text, as form posts and page addresses use it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// Percent-encodes the bytes of text: A-Z, a-z, 0-9 and - _ . ! * ( ) stay as they are, a space
// becomes "+", every other byte becomes "%" and two upper-case hex digits ("é" -> "%C3%A9").
ORVANE_API std::string UrlEncode(std::string_view text);

// "key=value" pairs in the given order, each side UrlEncoded, joined with "&".
ORVANE_API std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// The path part of an address ("file://" + PathEncode(path)): A-Z, a-z, 0-9, - . _ ~ and "/"
// stay as they are, every other byte (space and "%" included) becomes "%" and two upper-case
// hex digits, so percent-decoding the address gives back the path byte for byte.
ORVANE_API std::string PathEncode(std::string_view path);

}  // namespace Engine
