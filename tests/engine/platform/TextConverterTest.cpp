#include "engine/platform/TextConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace Engine {
namespace {

TEST(TextConverterTest, ConvertsToUtf8AndReplacesWhatDoesNotDecode) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
      {"UTF-16LE", std::string("h\0\x34\xD8\x1E\xDD", 6), "h\xF0\x9D\x84\x9E"},  // a surrogate pair
      {"UTF-16BE", std::string("\0h\0i", 4), "hi"},
      // A lone low surrogate, then a whole unit later decoding goes on.
      {"UTF-16LE", std::string("\x1E\xDD" "a\0", 4), "\xEF\xBF\xBD" "a"},
      // A high surrogate without its partner before a plain unit.
      {"UTF-16LE", std::string("\x34\xD8" "b\0", 4), "\xEF\xBF\xBD" "b"},
      {"UTF-16LE", std::string("a\0b", 3), "a\xEF\xBF\xBD"},  // an odd last byte
      {"UTF-8", "ok\xFFok", "ok\xEF\xBF\xBDok"},
      {"ISO-8859-1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.utf8);
    std::optional<std::string> converted = ConvertToUtf8(c.bytes, c.charset);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, c.utf8);
  }
  EXPECT_FALSE(ConvertToUtf8("x", "no-such-charset"));
}

}  // namespace
}  // namespace Engine
