#pragma once
// SignedText: the form every signed document of a release takes (release statements, key lists,
// timestamp statements):
//
//   line 1      the document, one line of JSON, exactly the bytes that are signed
//   line 2...   one Ed25519 signature (base64) of line 1 per line, as many as its signers
//
// A line end turned into CR LF on the way (an upload tool's text mode) is not part of line 1;
// white space around a signature is dropped. A document counts as signed by a set of keys when
// enough *distinct* keys of the set have a signature among its lines: one key that signs twice
// counts once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Orvane::SignedText {

struct Parts {
  std::string_view body;                     // line 1, exactly as signed
  std::vector<std::string_view> signatures;  // the lines after it, trimmed, none empty
};

// The parts of a text; none when it is not a JSON line followed by at least one signature line
// (the reason in *error).
ORVANE_API std::optional<Parts> Split(std::string_view text, std::string* error = nullptr);

// How many distinct keys of `publicKeys` (base64) have a valid signature of the body among the
// signature lines.
ORVANE_API size_t SignedBy(const Parts& parts, const std::vector<std::string>& publicKeys);

// `body` and a line end, then its signature by each of `privateKeys` (base64) on a line of its own.
ORVANE_API std::string Sign(std::string_view body, const std::vector<std::string>& privateKeys);

// True for a base64 Ed25519 key (32 bytes).
ORVANE_API bool IsKey(std::string_view base64);

}  // namespace Orvane::SignedText
