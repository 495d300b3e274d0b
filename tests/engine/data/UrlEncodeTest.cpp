/*
 * Pins the exact output of three percent-encoders byte by byte. UrlEncode writes a space as a plus
 * sign, FormEncode joins names and values encoded that way, and PathEncode keeps slashes and
 * writes a space as %20.
 */
#include "engine/data/UrlEncode.h"

#include <gtest/gtest.h>

namespace {

using Engine::FormEncode;
using Engine::PathEncode;
using Engine::UrlEncode;

TEST(UrlEncode, Table) {
  // The pairs hold std::string and not char pointers, so the case with a zero byte keeps its full
  // length of three.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ABCXYZabcxyz0189", "ABCXYZabcxyz0189"},
      {"-_.!*()", "-_.!*()"},
      {"a b  c", "a+b++c"},
      {"+", "%2B"},
      {"~'", "%7E%27"},
      {":/?#[]@$&,;=%\"<>\\^`{|}", "%3A%2F%3F%23%5B%5D%40%24%26%2C%3B%3D%25%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xc3\xa9", "%C3%A9"},                    // é
      {"\xe4\xb8\xad\xe6\x96\x87", "%E4%B8%AD%E6%96%87"},  // 中文
      {"\xf0\x9f\x8e\xb0", "%F0%9F%8E%B0"},      // a four-byte character
      {std::string("a\0b", 3), "a%00b"},
      {"\n\r\t\x7f\xff", "%0A%0D%09%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(UrlEncode(text), encoded) << text;
}

TEST(UrlEncode, EveryByteOutsideTheUnreservedSetIsEncoded) {
  const std::string unreserved = "-_.!*()";
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, values from 128 up turn negative here and match none of the ranges
    // below, so they count as bytes to encode.
    char c = static_cast<char>(b);
    std::string out = UrlEncode(std::string(1, c));
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 unreserved.find(c) != std::string::npos;
    if (plain) {
      EXPECT_EQ(out, std::string(1, c)) << b;
    } else if (c == ' ') {
      EXPECT_EQ(out, "+");
    } else {
      // Room for the percent sign, two upper-case hex digits and the terminator: byte 10 gives
      // "%0A".
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", b);
      EXPECT_EQ(out, expected) << b;
    }
  }
}

TEST(FormEncode, JoinsEncodedPairsInOrder) {
  EXPECT_EQ(FormEncode({}), "");
  // An empty name with an empty value still yields its "=", hence "&=&" in the middle. Separators
  // inside a value are escaped, so "b&c=d" cannot split into another pair.
  EXPECT_EQ(FormEncode({{"uid", "42"}, {"name", "a b&c=d"}, {"", ""}, {"\xc3\xa9", "x"}}),
            "uid=42&name=a+b%26c%3Dd&=&%C3%A9=x");
}

TEST(PathEncode, KeepsSlashesAndEncodesWhatADecoderWouldChange) {
  // A percent sign is itself escaped: "%41" becomes "%2541", which decodes back to "%41" and not
  // to "A". The tilde stays as it is, unlike in UrlEncode.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/data/user/0/com.app_x-y~z/files", "/data/user/0/com.app_x-y~z/files"},
      {"/a b/%41/c", "/a%20b/%2541/c"},
      {"%", "%25"},
      {"+?#&=:", "%2B%3F%23%26%3D%3A"},
      {"/\xe4\xb8\xad\xe6\x96\x87", "/%E4%B8%AD%E6%96%87"},  // 中文
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(PathEncode(path), encoded) << path;
}

}  // namespace
