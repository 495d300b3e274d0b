/*
 * Writes and reads a one-line JSON body followed by its signature lines. Split cuts a text into
 * views without checking a signature, and SignedBy then counts the distinct keys that signed the
 * body, leaving the threshold to its caller. The views point into the text given to Split, which
 * must outlive them.
 */
#include "launcher/config/SignedText.h"

#include <algorithm>
#include <span>

#include "engine/data/Signature.h"

namespace Orvane::SignedText {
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

}  // namespace

std::optional<Parts> Split(std::string_view text, std::string* error) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || text.empty() || text.front() != '{') {
    if (error) *error = "no signed statement";
    return std::nullopt;
  }
  Parts parts;
  parts.body = text.substr(0, end);
  // The signature covers exact bytes, so just the one CR of a CR LF goes; other trailing space
  // stays and counts as signed.
  if (!parts.body.empty() && parts.body.back() == '\r') parts.body.remove_suffix(1);
  std::string_view rest = text.substr(end + 1);
  while (!rest.empty()) {
    const size_t next = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (!line.empty()) parts.signatures.push_back(line);
  }
  if (parts.signatures.empty()) {
    if (error) *error = "the statement needs its signature on the line after it";
    return std::nullopt;
  }
  return parts;
}

size_t SignedBy(const Parts& parts, const std::vector<std::string>& publicKeys) {
  std::vector<std::string> counted;
  for (const std::string& key : publicKeys) {
    // A key listed twice must not meet a threshold of two by itself.
    if (std::find(counted.begin(), counted.end(), key) != counted.end()) continue;
    for (std::string_view signature : parts.signatures) {
      if (Engine::VerifyEd25519(key, Bytes(parts.body), signature)) {
        counted.push_back(key);
        break;
      }
    }
  }
  return counted.size();
}

std::string Sign(std::string_view body, const std::vector<std::string>& privateKeys) {
  std::string text(body);
  text += "\n";
  // The line end added above is not signed, and a body holding one would be cut there by Split.
  for (const std::string& key : privateKeys) text += Engine::SignEd25519(key, Bytes(body)) + "\n";
  return text;
}

bool IsKey(std::string_view base64) {
  std::optional<std::vector<uint8_t>> raw = Engine::Base64Decode(base64);
  // The length tells a 32-byte key from a 64-byte signature.
  return raw && raw->size() == 32 && base64.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace Orvane::SignedText
