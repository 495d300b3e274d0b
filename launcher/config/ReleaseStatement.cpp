/*
 * Writes, checks and reads the signed statement that vouches for a release. Read splits the text,
 * counts the signatures on its first part and only then hands that part to Parse; ReadUnchecked
 * takes the same way without the count. Parse lets the format decide which keys must be present. A
 * statement once read is tied to actual files by Covers and CoversPatchIndex, which compare
 * SHA-256 digests.
 */
#include "launcher/config/ReleaseStatement.h"

#include <span>
#include <stdexcept>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"
#include "launcher/config/SignedText.h"

namespace Orvane {
namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so it must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

// The statement's line and its signature lines (SignedText), with this document's wording.
std::optional<SignedText::Parts> Split(std::string_view text, std::string* error) {
  std::string why;
  std::optional<SignedText::Parts> parts = SignedText::Split(text, &why);
  // Text that does not open with a brace is reported as no statement at all. Otherwise the first
  // four characters of SignedText's message give way to this document's wording, so "the " at its
  // start becomes "the release ". Messages there must keep such a lead: substr throws on one
  // shorter than four characters.
  if (!parts && error) *error = text.empty() || text.front() != '{' ? "no release statement" : "the release " + why.substr(4);
  return parts;
}

// The statement's channel alone, read by the mapping's rules (an int32 value, errors naming the key).
struct ChannelField {
  // This default never passes for a channel that was read, because Parse asks for the key before
  // it uses this struct.
  int32_t channel = 0;
  template <class M>
  void Map(M& m) {
    m("channel", channel);
  }
};

// Likewise the patch index's digest (a string).
struct PatchIndexField {
  std::string patchIndexSha256;
  template <class M>
  void Map(M& m) {
    m("patchIndexSha256", patchIndexSha256);
  }
};

// Looks at no signature; whether the line may be believed is the caller's matter. The format is
// settled first because it sets the rules: FormatWithoutChannel returns before the keys below are
// looked for, Format needs a channel and forbids a rollout, FormatWithRollout needs both.
std::optional<ReleaseStatement> Parse(std::string_view line, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<ReleaseStatement> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string why;
  const nlohmann::json document = Engine::ParseJson(line, &why);
  if (document.is_discarded()) return fail("release statement unreadable (" + why + ")");
  // The mapping keeps a field's value for an absent key: a statement without a format is not
  // taken for one of the current format.
  ReleaseStatement statement;
  statement.format = 0;
  if (!Engine::FromJsonValue(document, statement, &why)) return fail("release statement unreadable (" + why + ")");
  if (statement.format == ReleaseStatement::FormatWithoutChannel) return statement;
  if (statement.format != ReleaseStatement::Format && statement.format != ReleaseStatement::FormatWithRollout)
    return fail("release statement of unknown format " + std::to_string(statement.format));
  // A rollout comes with its format, and only with it.
  const auto rollout = document.find("rollout");
  // Presence and format must agree. Format 2 without a rollout compares false with false and goes
  // on; format 3 without one compares false with true and fails.
  if ((rollout != document.end()) != (statement.format == ReleaseStatement::FormatWithRollout))
    return fail(statement.format == ReleaseStatement::FormatWithRollout ? "release statement of format 3 names no rollout"
                                                                        : "release statement of format 2 with a rollout");
  if (rollout != document.end()) {
    // Read into a local and moved over only once it has passed. Fault is given the statement's
    // version, so the mapping above must have run by then.
    Rollout read;
    if (!Engine::FromJsonValue(*rollout, read, &why)) return fail("release statement unreadable (rollout: " + why + ")");
    if (std::string fault = read.Fault(statement.version); !fault.empty()) return fail("release statement: " + fault);
    statement.rollout = std::move(read);
  }
  // Likewise the channel's presence is asked of the document.
  const auto channel = document.find("channel");
  if (channel == document.end())
    return fail("release statement of format " + std::to_string(ReleaseStatement::Format) + " names no channel");
  ChannelField field;
  if (!Engine::FromJsonValue(document, field, &why)) return fail("release statement unreadable (" + why + ")");
  statement.channel = field.channel;
  // A missing digest is no fault. Its form is not checked either: a string that is no SHA-256 in
  // hex equals no digest, so CoversPatchIndex just answers false.
  if (document.contains("patchIndexSha256")) {
    PatchIndexField index;
    if (!Engine::FromJsonValue(document, index, &why)) return fail("release statement unreadable (" + why + ")");
    statement.patchIndexSha256 = std::move(index.patchIndexSha256);
  }
  return statement;
}

}  // namespace

std::string ReleaseStatement::Signed(std::string_view privateKeyBase64) const {
  return Signed(std::vector<std::string>{std::string(privateKeyBase64)});
}

std::string ReleaseStatement::Signed(const std::vector<std::string>& privateKeys) const {
  // Parse would refuse such a statement for naming no channel, so signing stops here, before an
  // unreadable one can be published.
  if (format != FormatWithoutChannel && !channel)
    throw std::invalid_argument("ReleaseStatement: a format " + std::to_string(Format) + " statement needs its channel");
  return SignedText::Sign(Engine::ToJson(*this), privateKeys);
}

// The digest is taken over the exact bytes, so even a changed line ending in the manifest makes
// this false. Pass the file as received, not text written anew from its rows.
bool ReleaseStatement::Covers(std::string_view manifest) const {
  return manifestSha256 == Engine::Digest::Sha256Hex(manifest);
}

// The first test guards the dereference: a statement without a digest covers no index.
bool ReleaseStatement::CoversPatchIndex(std::string_view index) const {
  return patchIndexSha256 && *patchIndexSha256 == Engine::Digest::Sha256Hex(index);
}

std::optional<ReleaseStatement> ReleaseStatement::Read(std::string_view text, std::string_view publicKeyBase64,
                                                       std::string* error) {
  // An empty key gets the same answer as a failed signature, before the text is looked at.
  if (publicKeyBase64.empty()) {
    if (error) *error = "bad signature";
    return std::nullopt;
  }
  return Read(text, {std::string(publicKeyBase64)}, 1, error);
}

std::optional<ReleaseStatement> ReleaseStatement::Read(std::string_view text, const std::vector<std::string>& publicKeys,
                                                       size_t threshold, std::string* error) {
  std::optional<SignedText::Parts> parts = Split(text, error);
  if (!parts) return std::nullopt;
  // The signatures are checked before a byte of the statement is read as JSON.
  if (threshold == 0 || SignedText::SignedBy(*parts, publicKeys) < threshold) {
    if (error) *error = "bad signature";
    return std::nullopt;
  }
  return Parse(parts->body, error);
}

// Applies every check of form that Read does, but says nothing about who wrote the text. A caller
// that acts on the content needs Read with its keys.
std::optional<ReleaseStatement> ReleaseStatement::ReadUnchecked(std::string_view text, std::string* error) {
  std::optional<SignedText::Parts> parts = Split(text, error);
  if (!parts) return std::nullopt;
  return Parse(parts->body, error);
}

// Tells a lone signature line from a whole statement. Trimming comes first, or the line end after
// "abc=" would count as a second line; "abc=" with a trailing newline gives true. Text with a
// brace or an inner newline gives false, and so does blank text.
bool ReleaseStatement::IsBareSignature(std::string_view text) {
  text = Trimmed(text);
  return !text.empty() && text.find_first_of("\n{") == std::string_view::npos;
}

}  // namespace Orvane
