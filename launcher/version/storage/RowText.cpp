#include "launcher/version/storage/RowText.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace Orvane {

RowText::RowText(std::string_view text) {
  if (text.empty()) return;
  if (text.size() >= std::numeric_limits<uint32_t>::max())
    throw std::length_error("RowText: a text of " + std::to_string(text.size()) + " bytes");
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  data_ = copy;
  size_ = static_cast<uint32_t>(text.size());
  owned_ = true;
}

RowText::RowText(RowText&& other) {
  if (!other.owned_) {
    *this = RowText(other.view());
    return;
  }
  data_ = std::exchange(other.data_, "");
  size_ = std::exchange(other.size_, 0);
  owned_ = std::exchange(other.owned_, false);
}

RowText& RowText::operator=(RowText other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(owned_, other.owned_);
  return *this;
}

RowText::~RowText() {
  if (owned_) delete[] data_;
}

std::string RowText::Join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

std::ostream& operator<<(std::ostream& out, const RowText& text) { return out << text.view(); }

}  // namespace Orvane
