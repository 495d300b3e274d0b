#include "launcher/config/ReleaseStatement.h"

#include <span>
#include <stdexcept>

#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/data/Signature.h"

namespace Orvane {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

struct Parts {
  std::string_view statement;  // line 1, exactly as signed
  std::string_view signature;  // line 2, white space around it dropped
};

std::optional<Parts> Split(std::string_view text, std::string* error) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || text.empty() || text.front() != '{') {
    if (error) *error = "no release statement";
    return std::nullopt;
  }
  Parts parts{text.substr(0, end), Trimmed(text.substr(end + 1))};
  // A line end turned into CR LF on the way (an upload tool's text mode) is not part of the line.
  if (!parts.statement.empty() && parts.statement.back() == '\r') parts.statement.remove_suffix(1);
  if (parts.signature.empty() || parts.signature.find('\n') != std::string_view::npos) {
    if (error) *error = "the release statement needs its signature alone on the second line";
    return std::nullopt;
  }
  return parts;
}

// The statement's channel alone, read by the mapping's rules (an int32 value, errors naming the key).
struct ChannelField {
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
  if (statement.format != ReleaseStatement::Format)
    return fail("release statement of unknown format " + std::to_string(statement.format));
  // Likewise the channel's presence is asked of the document.
  const auto channel = document.find("channel");
  if (channel == document.end())
    return fail("release statement of format " + std::to_string(ReleaseStatement::Format) + " names no channel");
  ChannelField field;
  if (!Engine::FromJsonValue(document, field, &why)) return fail("release statement unreadable (" + why + ")");
  statement.channel = field.channel;
  if (document.contains("patchIndexSha256")) {
    PatchIndexField index;
    if (!Engine::FromJsonValue(document, index, &why)) return fail("release statement unreadable (" + why + ")");
    statement.patchIndexSha256 = std::move(index.patchIndexSha256);
  }
  return statement;
}

}  // namespace

std::string ReleaseStatement::Signed(std::string_view privateKeyBase64) const {
  if (format == Format && !channel)
    throw std::invalid_argument("ReleaseStatement: a format " + std::to_string(Format) + " statement needs its channel");
  const std::string line = Engine::ToJson(*this);
  return line + "\n" + Engine::SignEd25519(privateKeyBase64, Bytes(line)) + "\n";
}

bool ReleaseStatement::Covers(std::string_view manifest) const {
  return manifestSha256 == Engine::Digest::Sha256Hex(manifest);
}

bool ReleaseStatement::CoversPatchIndex(std::string_view index) const {
  return patchIndexSha256 && *patchIndexSha256 == Engine::Digest::Sha256Hex(index);
}

std::optional<ReleaseStatement> ReleaseStatement::Read(std::string_view text, std::string_view publicKeyBase64,
                                                       std::string* error) {
  std::optional<Parts> parts = Split(text, error);
  if (!parts) return std::nullopt;
  // The signature is checked before a byte of the statement is read as JSON.
  if (publicKeyBase64.empty() || !Engine::VerifyEd25519(publicKeyBase64, Bytes(parts->statement), parts->signature)) {
    if (error) *error = "bad signature";
    return std::nullopt;
  }
  return Parse(parts->statement, error);
}

std::optional<ReleaseStatement> ReleaseStatement::ReadUnchecked(std::string_view text, std::string* error) {
  std::optional<Parts> parts = Split(text, error);
  if (!parts) return std::nullopt;
  return Parse(parts->statement, error);
}

bool ReleaseStatement::IsBareSignature(std::string_view text) {
  text = Trimmed(text);
  return !text.empty() && text.find_first_of("\n{") == std::string_view::npos;
}

}  // namespace Orvane
