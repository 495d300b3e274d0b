#pragma once
// Addresses as web requests see them: what goes out to curl, and which addresses name local files.

#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

// The address with every character a URL cannot carry (controls, blanks, non-ASCII bytes,
// '"', '<', '>', '\', '^', '`', '{', '|', '}') percent-encoded, as a browser sends it; curl
// refuses such characters.
ORVANE_API std::string EscapeForTransfer(std::string_view url);

// True for "scheme://..." with an RFC 3986 scheme name.
ORVANE_API bool HasScheme(std::string_view url);

// "%XX" sequences become their byte; a '%' not followed by two hex digits stays.
ORVANE_API std::string PercentDecode(std::string_view text);

// The local path a request reads, or nothing for a network address. "file://" addresses lose
// their scheme and an optional "localhost" host and are percent-decoded; bare paths (no scheme)
// and addresses inside an app package's archive ("jar:file://PATH!/ENTRY", PackageArchive.h)
// are taken as they are.
ORVANE_API std::optional<std::string> LocalPath(std::string_view url);

// The schemes a transfer of `url` may be redirected to, as libcurl's protocol list: "https" for
// an https address (a secure transfer never goes on in plain text), "http,https" otherwise (never
// a local file or another protocol).
ORVANE_API const char* RedirectProtocols(std::string_view url);

// The address as a log line may show it: without the credentials of its authority
// ("user:password@") and without its query and fragment (tokens travel there).
// "https://u:p@cdn.example/a/b.txt?sig=1" -> "https://cdn.example/a/b.txt".
ORVANE_API std::string AddressForLog(std::string_view url);

}  // namespace Engine
