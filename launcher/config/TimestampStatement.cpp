/*
 * Signs a timestamp statement and reads one back. Read checks the signature over the body first,
 * then leaves parsing and the format check to ReadUnchecked. Neither compares the platform or the
 * expiry with anything, so those are left to the caller, the latter through Expired.
 */
#include "launcher/config/TimestampStatement.h"

#include "engine/data/JsonRecord.h"
#include "launcher/config/SignedText.h"

namespace Orvane {

std::string TimestampStatement::Signed(std::string_view timestampPrivateKey) const {
  return SignedText::Sign(Engine::ToJson(*this), {std::string(timestampPrivateKey)});
}

std::optional<TimestampStatement> TimestampStatement::ReadUnchecked(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TimestampStatement> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string why;
  std::optional<SignedText::Parts> parts = SignedText::Split(text, &why);
  if (!parts) return fail("timestamp: " + why);
  TimestampStatement statement;
  // The member's default is the known format; starting from 0 keeps a document that leaves the
  // field unset from passing the check below.
  statement.format = 0;
  const nlohmann::json document = Engine::ParseJson(parts->body, &why);
  if (document.is_discarded() || !Engine::FromJsonValue(document, statement, &why))
    return fail("timestamp unreadable (" + why + ")");
  if (statement.format != Format) return fail("timestamp of unknown format " + std::to_string(statement.format));
  return statement;
}

std::optional<TimestampStatement> TimestampStatement::Read(std::string_view text, const std::string& timestampKey,
                                                           std::string* error) {
  std::optional<SignedText::Parts> parts = SignedText::Split(text, error);
  if (!parts) return std::nullopt;
  // One key is given, so the count is 0 or 1 however many signature lines there are.
  if (SignedText::SignedBy(*parts, {timestampKey}) < 1) {
    if (error) *error = "the timestamp is not signed by the timestamp key of the key list";
    return std::nullopt;
  }
  return ReadUnchecked(text, error);
}

std::optional<std::string> TimestampStatement::StatementSha256(std::string_view version) const {
  // The first entry wins when a version is listed twice.
  for (const StatementDigest& digest : statements)
    if (digest.version == version) return digest.sha256;
  return std::nullopt;
}

}  // namespace Orvane
