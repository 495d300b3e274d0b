#pragma once
// The text type of manifest rows: an immutable, NUL-terminated text that reads like a
// std::string_view (it is one) and converts, compares, concatenates and prints like a
// std::string.
//
// A row read from a manifest keeps its texts in the storage block it was placed in (RowStore),
// so reading a manifest costs no heap block per text. Every other text owns a heap copy, and a
// copy or a move of a stored text makes one too: a RowText never outlives the memory it points to.
//
// Why a std::string_view base: a text that converted to both std::string and std::string_view
// only by conversion functions would make f(text) ambiguous between f(const std::string&) and
// f(std::string_view). As a derived class it reaches std::string_view by a standard conversion,
// which wins, and std::string by its conversion function. The members that would move the view
// (remove_prefix, remove_suffix, swap with a view) are hidden, and substr returns a std::string:
// a view into a row's text is valid only while the row lives, a std::string always. Take
// view().substr() for a view, knowing that.
//
// Known limit: `cond ? text : aView` is ambiguous (each converts to the other); convert one side,
// as in std::string_view(text).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/platform/Export.h"

namespace Orvane {

// Whether two texts are equal, compared 8 bytes at a time in line: manifest paths and digests
// are a few dozen bytes, and calling memcmp costs about as much as comparing them.
inline bool EqualText(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  uint64_t x, y;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, p + n - 8, 8);  // the last 8 bytes, overlapping the word before
  std::memcpy(&y, q + n - 8, 8);
  return x == y;
}

class ORVANE_API RowText : public std::string_view {
 public:
  RowText() noexcept : std::string_view("", 0) {}
  RowText(std::string_view text);  // NOLINT: implicit, rows are built from plain texts
  RowText(const char* text) : RowText(std::string_view(text)) {}  // NOLINT
  // Explicit: with both conversions implicit, `cond ? aString : aRowText` would be ambiguous;
  // so it is a std::string. Assigning a std::string is implicit all the same (below).
  explicit RowText(const std::string& text) : RowText(std::string_view(text)) {}
  RowText(const RowText& other) : RowText(other.view()) {}
  RowText(RowText&& other);
  RowText& operator=(RowText other) noexcept;
  ~RowText();

  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return *this; }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }  // NOLINT: implicit, reads like a string

  // A copy of the part, never a view into the row (see above).
  std::string substr(size_type pos = 0, size_type count = npos) const {
    return std::string(view().substr(pos, count));
  }
  void swap(RowText& other) noexcept;
  void remove_prefix(size_type) = delete;
  void remove_suffix(size_type) = delete;

  // Comparisons and joins with any other text that converts to std::string_view (std::string, a
  // literal, a view): templates, so that they match exactly and no conversion competes.
  template <typename Text>
  static constexpr bool IsOtherText =
      std::is_convertible_v<const Text&, std::string_view> && !std::is_same_v<Text, RowText>;

  // Assigning any other text: std::string, a literal, a view.
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  RowText& operator=(const Text& text) {
    return *this = RowText(std::string_view(text));
  }

  friend bool operator==(const RowText& a, const RowText& b) noexcept { return EqualText(a, b); }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend bool operator==(const RowText& a, const Text& b) noexcept {
    return EqualText(a, std::string_view(b));
  }
  // By compare(): libc++ 13 (the browser build's) has no <=> for string_view.
  friend std::strong_ordering operator<=>(const RowText& a, const RowText& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  template <typename Text, typename = std::enable_if_t<IsOtherText<Text>>>
  friend std::strong_ordering operator<=>(const RowText& a, const Text& b) noexcept {
    return a.view().compare(std::string_view(b)) <=> 0;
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
  friend std::string operator+(const RowText& a, char b) { return Join(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const RowText& b) { return Join(std::string_view(&a, 1), b.view()); }
  friend ORVANE_API std::ostream& operator<<(std::ostream& out, const RowText& text);
  // How test frameworks print a value (found by argument lookup): as a quoted text, not as the
  // sequence of chars that the std::string_view base would make it look like.
  friend ORVANE_API void PrintTo(const RowText& text, std::ostream* out);

 private:
  // Points new rows' texts at their block's storage.
  friend class RowStore;
  static std::string Join(std::string_view a, std::string_view b);
  // Points a text that owns nothing at stored text (NUL-terminated after `size` bytes).
  void SetStored(const char* text, size_t size) noexcept {
    static_cast<std::string_view&>(*this) = std::string_view(text, size);
  }

  char* owned_ = nullptr;  // this object's heap copy, which data() points to; else nullptr
};

}  // namespace Orvane

// Hashes as its text does, so that RowText keys unordered containers like std::string_view.
template <>
struct ORVANE_API std::hash<Orvane::RowText> {
  size_t operator()(const Orvane::RowText& text) const noexcept {
    return std::hash<std::string_view>{}(text.view());
  }
};
