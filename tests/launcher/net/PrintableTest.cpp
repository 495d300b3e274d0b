/*
 * Checks that Printable turns control characters into visible escapes and leaves other text,
 * including stray non-UTF-8 bytes, as it was.
 */
#include "launcher/net/Printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTest, ControlCharactersBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"1.0.1", "1.0.1"},
      {"a\r\nINFO forged line", "a\\r\\nINFO forged line"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2Jwiped", "\\x1b[2Jwiped"},
      {"del\x7f", "del\\x7f"},
      {"csi \xC2\x9B" "2J", "csi \\u009b2J"},              // C1 control in UTF-8
      {"\xE9\x87\x8D\xE8\xAF\x95 caf\xC3\xA9", "\xE9\x87\x8D\xE8\xAF\x95 caf\xC3\xA9"},  // text stays
      {"\xC2\xA0nbsp, a lone \xC2 and \xFF", "\xC2\xA0nbsp, a lone \xC2 and \xFF"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Orvane::Printable(c.text), c.logged);
}

}  // namespace
