#pragma once
// The character set a response names in its Content-Type, and its body as UTF-8.

#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

// The charset parameter of a Content-Type value ("text/plain; charset=\"ISO-8859-1\""),
// unquoted; empty if none.
ORVANE_API std::string CharsetOf(std::string_view contentType);

// The body as UTF-8: converted from the charset `contentType` names when that is another one;
// the bytes unchanged when it names none, UTF-8, or one the converter does not know.
ORVANE_API std::string BodyAsUtf8(const std::string& body, std::string_view contentType);

}  // namespace Engine
