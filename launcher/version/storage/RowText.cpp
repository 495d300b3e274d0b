/*
 * Settles who owns a row text's characters: what is constructed or assigned here ends up empty or
 * with its own heap copy, and only that copy is freed.
 */
#include "launcher/version/storage/RowText.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace Orvane {

RowText::RowText(std::string_view text) : std::string_view("", 0) {
  if (text.empty()) return;
  if (text.size() >= std::numeric_limits<uint32_t>::max())
    throw std::length_error("RowText: a text of " + std::to_string(text.size()) + " bytes");
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  owned_ = copy;
  SetStored(copy, text.size());
}

RowText::RowText(RowText&& other) : std::string_view("", 0) {
  // With no heap copy to hand over, the characters may lie in a block that dies first, so they are
  // copied. The temporary becomes operator='s parameter directly, without re-entering this
  // constructor.
  if (!other.owned_) {
    *this = RowText(other.view());
    return;
  }
  swap(other);
}

// The parameter carries the old heap copy away and frees it, so self-assignment works too.
RowText& RowText::operator=(RowText other) noexcept {
  swap(other);
  return *this;
}

void RowText::swap(RowText& other) noexcept {
  // View and owner change together, or data() would point at a copy the other object frees.
  std::swap(static_cast<std::string_view&>(*this), static_cast<std::string_view&>(other));
  std::swap(owned_, other.owned_);
}

RowText::~RowText() { delete[] owned_; }

std::string RowText::Join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

std::ostream& operator<<(std::ostream& out, const RowText& text) { return out << text.view(); }

void PrintTo(const RowText& text, std::ostream* out) { *out << '"' << text.view() << '"'; }

}  // namespace Orvane
