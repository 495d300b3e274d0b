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

TEST(TextConverterTest, ConvertsFromUtf8AndReplacesWhatIsNotUtf8) {
  struct Case {
    const char* charset;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16LE", "h\xF0\x9D\x84\x9E", std::string("h\0\x34\xD8\x1E\xDD", 6)},  // a surrogate pair, no BOM
      {"UTF-16BE", "hi", std::string("\0h\0i", 4)},
      {"UTF-16LE", std::string("a\0", 2), std::string("a\0\0\0", 4)},
      {"UTF-16LE", "a\xFF" "b", std::string("a\0\xFD\xFF" "b\0", 6)},
      {"UTF-16LE", "a\xF0\x9F", std::string("a\0\xFD\xFF", 4)},  // cut short at the end
      {"ISO-8859-1", "caf\xC3\xA9\xFF", "caf\xE9?"},              // no U+FFFD there
      {"UTF-16LE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.utf8);
    std::optional<std::string> converted = ConvertFromUtf8(c.utf8, c.charset);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, c.bytes);
  }
  EXPECT_FALSE(ConvertFromUtf8("x", "no-such-charset"));
}

}  // namespace
}  // namespace Engine
