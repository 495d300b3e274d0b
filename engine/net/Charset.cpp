/*
 * Picks the charset parameter out of a Content-Type value and uses it to decide whether a response
 * body goes through the text converter or is returned as it came.
 */
#include "engine/net/Charset.h"

#include "engine/net/detail/HeaderText.h"
#include "engine/platform/TextConverter.h"

namespace Engine {

std::string CharsetOf(std::string_view contentType) {
  size_t start = contentType.find(';');
  while (start != std::string_view::npos) {
    // In "text/plain; charset=x" start is 10 and end is npos, so the parameter runs to the end of
    // the value and the loop stops after this pass.
    size_t end = contentType.find(';', start + 1);
    std::string_view parameter = Trim(contentType.substr(start + 1, end == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : end - start - 1));
    size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && EqualsNoCase(Trim(parameter.substr(0, equals)), "charset")) {
      std::string_view value = Trim(parameter.substr(equals + 1));
      // A lone quote is both front and back; the size check keeps it as the value instead of
      // stripping it to nothing.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    start = end;
  }
  return {};
}

std::string BodyAsUtf8(const std::string& body, std::string_view contentType) {
  std::string charset = CharsetOf(contentType);
  if (charset.empty() || EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8")) return body;
  std::optional<std::string> converted = ConvertToUtf8(body, charset);
  return converted ? std::move(*converted) : body;
}

}  // namespace Engine
