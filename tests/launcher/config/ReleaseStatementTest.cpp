// ReleaseStatement: the statement line as written and read, its channel, and the earlier format
// that a launcher may still hold as its newest release taken.

#include "launcher/config/ReleaseStatement.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/data/Digest.h"
#include "engine/data/Signature.h"

namespace {

using Orvane::ReleaseStatement;

// The pair is made on the first call and kept for the whole process, so what one call signs, a
// later one can verify. Two separately made pairs would not match.
const Engine::Ed25519KeyPair& Keys() {
  static const Engine::Ed25519KeyPair keys = Engine::GenerateEd25519KeyPair();
  return keys;
}

// The file text of a statement line, signed as it stands.
std::string SignedLine(const std::string& line) {
  // The signature covers the line without its line break. Signing by hand allows lines that Signed
  // would not write, such as one of format 2 without a channel.
  const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(line.data()), line.size()};
  return line + "\n" + Engine::SignEd25519(Keys().privateKeyBase64, bytes) + "\n";
}

// Has the form of a SHA-256 in hex, 64 digits, but belongs to no manifest; reading a statement
// takes no manifest to compare it with.
const std::string Sha = std::string(64, 'a');

TEST(ReleaseStatement, WritesTheChannelAfterThePlatformAndReadsItBack) {
  ReleaseStatement statement;
  statement.platform = "Android";
  // A negative channel, so that the sign is shown to survive both writing and reading.
  statement.channel = -7;
  statement.version = "1.0.1";
  statement.manifestSha256 = Sha;
  statement.released = 1766505347;
  statement.expires = 1769097347;
  const std::string text = statement.Signed(Keys().privateKeyBase64);
  // Only the first line is compared, since the signature after it differs with the keys of every
  // run. The format was not set above, so the 2 in the text is the default of a new statement.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            R"({"format":2,"platform":"Android","channel":-7,"version":"1.0.1","manifestSha256":")" + Sha +
                R"(","released":1766505347,"expires":1769097347})");
  std::string why;
  std::optional<ReleaseStatement> back = ReleaseStatement::Read(text, Keys().publicKeyBase64, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->format, 2);
  EXPECT_EQ(back->channel, -7);
  EXPECT_EQ(back->platform, "Android");
  EXPECT_EQ(back->released, 1766505347);
  // The unchecked reader takes no key, yet finds the same channel in the same text.
  EXPECT_EQ(ReleaseStatement::ReadUnchecked(text)->channel, -7);
}

TEST(ReleaseStatement, FormatOneReadsWithoutAChannelAndFormatTwoNeedsOne) {
  // The common end of a line, with the closing brace; each case puts its own format, platform and
  // channel in front. The case with the channel at the end cuts that brace off, appends the
  // channel and closes the object again. The times 5 and 9 are accepted, so reading does not judge
  // whether a statement has expired.
  const std::string rest = R"("version":"1.0.1","manifestSha256":")" + Sha + R"(","released":5,"expires":9})";
  // A channel of nullopt has two meanings here: format 1 read without one, or a statement refused.
  // The field `refused` tells them apart. The limits are tried on both sides: 2147483647, the
  // largest 32-bit value, is read, and 2147483648 is refused as out of range.
  struct Case {
    const char* name;
    std::string line;
    std::optional<int32_t> channel;  // when read
    std::string refused;             // the reason, "" when read
  } cases[] = {
      {"format 1, as launchers stored it", R"({"format":1,"platform":"Android",)" + rest, std::nullopt, ""},
      {"format 1 with a channel key: not part of that format", R"({"format":1,"platform":"Android","channel":3,)" + rest,
       std::nullopt, ""},
      {"format 2", R"({"format":2,"platform":"Android","channel":3,)" + rest, 3, ""},
      {"format 2, the channel anywhere in the object", R"({"format":2,"platform":"Android",)" + rest.substr(0, rest.size() - 1) + R"(,"channel":2147483647})",
       2147483647, ""},
      {"format 2 without a channel", R"({"format":2,"platform":"Android",)" + rest, std::nullopt,
       "release statement of format 2 names no channel"},
      {"format 2 with a null channel", R"({"format":2,"platform":"Android","channel":null,)" + rest, std::nullopt,
       "release statement unreadable (Json: key \"channel\": expected integer, got null)"},
      {"format 2 with a channel as text", R"({"format":2,"platform":"Android","channel":"3",)" + rest, std::nullopt,
       "release statement unreadable (Json: key \"channel\": expected integer, got string)"},
      {"format 2 with a channel beyond 32 bits", R"({"format":2,"platform":"Android","channel":2147483648,)" + rest,
       std::nullopt, "release statement unreadable (Json: key \"channel\": integer 2147483648 out of range)"},
      {"format 3 (a rollout) without its rollout", R"({"format":3,"platform":"Android","channel":3,)" + rest, std::nullopt,
       "release statement of format 3 names no rollout"},
      {"format 4", R"({"format":4,"platform":"Android","channel":3,)" + rest, std::nullopt,
       "release statement of unknown format 4"},
      {"no format", R"({"platform":"Android","channel":3,)" + rest, std::nullopt,
       "release statement of unknown format 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every line is signed correctly, so a refusal comes from what the line says and not from its
    // signature.
    const std::string text = SignedLine(c.line);
    std::string why, uncheckedWhy;
    std::optional<ReleaseStatement> checked = ReleaseStatement::Read(text, Keys().publicKeyBase64, &why);
    std::optional<ReleaseStatement> unchecked = ReleaseStatement::ReadUnchecked(text, &uncheckedWhy);
    EXPECT_EQ(checked.has_value(), c.refused.empty()) << why;
    // Both readers must agree on every case, with the same reason word for word: leaving out the
    // signature check does not loosen the rules for the fields.
    EXPECT_EQ(unchecked.has_value(), c.refused.empty()) << uncheckedWhy;
    if (!c.refused.empty()) {
      EXPECT_EQ(why, c.refused);
      EXPECT_EQ(uncheckedWhy, c.refused);
      // A refused statement has no value, so the checks below must not dereference it.
      continue;
    }
    // For format 1 this compares with nullopt even where the line holds a channel of 3: the key is
    // ignored there, not taken over.
    EXPECT_EQ(checked->channel, c.channel);
    EXPECT_EQ(checked->version, "1.0.1");
    // Signed again, it reads back as it was: a format-1 statement stays one without a channel.
    std::optional<ReleaseStatement> again =
        ReleaseStatement::Read(checked->Signed(Keys().privateKeyBase64), Keys().publicKeyBase64, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->format, checked->format);
    EXPECT_EQ(again->channel, checked->channel);
  }
}

// The format stays at its default of 2 and the channel is left unset. Read refuses such a line, so
// Signed throws and the caller gets no text that launchers would turn down.
TEST(ReleaseStatement, AFormatTwoStatementWithoutAChannelIsNotSigned) {
  ReleaseStatement statement;
  statement.platform = "Android";
  statement.version = "1.0.1";
  EXPECT_THROW(statement.Signed(Keys().privateKeyBase64), std::invalid_argument);
}

}  // namespace

namespace {

TEST(ReleaseStatement, NamesItsPatchIndexOnlyWhenItHasOne) {
  ReleaseStatement statement;
  statement.platform = "Android";
  statement.channel = 1;
  statement.version = "1.0.2";
  statement.manifestSha256 = Sha;
  statement.released = 5;
  statement.expires = 9;
  const std::string without = statement.Signed(Keys().privateKeyBase64);
  EXPECT_EQ(without.find("patchIndexSha256"), std::string::npos) << "absent: no key at all";
  std::optional<ReleaseStatement> none = ReleaseStatement::Read(without, Keys().publicKeyBase64);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->patchIndexSha256);
  EXPECT_FALSE(none->CoversPatchIndex("")) << "a statement without an index covers none, not even an empty one";

  // The index ends with a line break, which is part of the bytes that are hashed. The digest is
  // over the exact text, so a single added space is enough for the last check on it to fail.
  const std::string index = "{\"format\":1,\"version\":\"1.0.2\",\"rows\":[]}\n";
  statement.patchIndexSha256 = Engine::Digest::Sha256Hex(index);
  const std::string with = statement.Signed(Keys().privateKeyBase64);
  // The key has a fixed place, between the manifest's digest and the release time. As the line is
  // signed as text, its order of keys is part of what is signed.
  EXPECT_NE(with.find(R"("manifestSha256":")" + Sha + R"(","patchIndexSha256":")" + *statement.patchIndexSha256 +
                      R"(","released":5)"),
            std::string::npos)
      << with;
  std::optional<ReleaseStatement> back = ReleaseStatement::Read(with, Keys().publicKeyBase64);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->patchIndexSha256, statement.patchIndexSha256);
  EXPECT_TRUE(back->CoversPatchIndex(index));
  EXPECT_FALSE(back->CoversPatchIndex(index + " "));

  // Not a text: the statement is unreadable, as for any field of the wrong kind.
  const std::string line = R"({"format":2,"platform":"Android","channel":1,"version":"1.0.2","manifestSha256":")" + Sha +
                           R"(","patchIndexSha256":7,"released":5,"expires":9})";
  std::string why;
  EXPECT_FALSE(ReleaseStatement::Read(SignedLine(line), Keys().publicKeyBase64, &why));
  // The signature is good, so the refusal comes from the number 7 where a text belongs, and the
  // reason must name the key at fault.
  EXPECT_NE(why.find("patchIndexSha256"), std::string::npos) << why;
}

}  // namespace
