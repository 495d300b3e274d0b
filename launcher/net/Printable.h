#pragma once
// Printable: a text from outside (a server's answer, a manifest field, a transfer's error text)
// made safe to put into one log line. Control characters are written as escapes, so a value
// cannot end the line, start a forged one or drive a terminal:
//
//   Log::Info("retry GetInitInfo error = " + Printable(error));
//
//   CR, LF, tab        \r  \n  \t
//   other C0, DEL      \xHH   (NUL \x00, ESC \x1b)
//   C1 (U+0080-U+009F) \uHHHH (its UTF-8 form C2 80 - C2 9F)
// Everything else, malformed UTF-8 included, is kept byte for byte; a backslash stays as it is.

#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Orvane {

ORVANE_API std::string Printable(std::string_view text);

}  // namespace Orvane
