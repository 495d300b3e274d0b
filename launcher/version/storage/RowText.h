#pragma once
// The text type of manifest rows: an immutable, NUL-terminated text that reads like a
// std::string_view and compares, concatenates and prints like a std::string.
//
// A row read from a manifest keeps its texts in the storage block it was placed in (RowStore),
// so reading a manifest costs no heap block per text. Every other text owns a heap copy, and a
// copy or a move of a stored text makes one too: a RowText never outlives the memory it points to.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API RowText {
 public:
  RowText() noexcept = default;
  RowText(std::string_view text);  // NOLINT: implicit, rows are built from plain texts
  RowText(const std::string& text) : RowText(std::string_view(text)) {}  // NOLINT
  RowText(const char* text) : RowText(std::string_view(text)) {}         // NOLINT
  RowText(const RowText& other) : RowText(other.view()) {}
  RowText(RowText&& other);
  RowText& operator=(RowText other) noexcept;
  ~RowText();

  const char* data() const noexcept { return data_; }
  const char* c_str() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  explicit operator std::string() const { return str(); }

  // Comparisons and joins with any text that converts to std::string_view (std::string, a
  // literal, a view), templates so that no conversion competes with another.
  template <typename Text>
  static constexpr bool IsOtherText =
      std::is_convertible_v<const Text&, std::string_view> && !std::is_same_v<Text, RowText>;

  friend bool operator==(const RowText& a, const RowText& b) noexcept { return a.view() == b.view(); }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend bool operator==(const RowText& a, const Text& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const RowText& a, const RowText& b) noexcept {
    return a.view() <=> b.view();
  }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend std::strong_ordering operator<=>(const RowText& a, const Text& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const RowText& a, const RowText& b) { return Join(a.view(), b.view()); }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend std::string operator+(const RowText& a, const Text& b) {
    return Join(a.view(), std::string_view(b));
  }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend std::string operator+(const Text& a, const RowText& b) {
    return Join(std::string_view(a), b.view());
  }
  friend ORVANE_API std::ostream& operator<<(std::ostream& out, const RowText& text);

 private:
  // Points new rows' texts at their block's storage.
  friend class RowStore;
  static std::string Join(std::string_view a, std::string_view b);

  const char* data_ = "";
  uint32_t size_ = 0;
  bool owned_ = false;  // data_ is this object's heap copy
};

}  // namespace Orvane
