// RowText used the ways module code uses a row's text: as a std::string, as a std::string_view,
// in overload sets that take either, in containers and streams. Most of what is checked here is
// that each use compiles and picks the intended overload; the values are checked as well.

#include "launcher/version/storage/RowText.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "launcher/version/storage/detail/RowStore.h"

namespace {

using Orvane::RowStore;
using Orvane::RowText;

// Overload sets as engine and module code have them.
int Either(const std::string&) { return 1; }
// The number returned tells which overload was chosen.
int Either(std::string_view) { return 2; }
int Either(const char*) { return 3; }
size_t ByString(const std::string& s) { return s.size(); }
size_t ByValue(std::string s) { return s.size(); }
size_t ByView(std::string_view s) { return s.size(); }

// What a text must not allow: moving the view of a text it may own, or handing out a pointer to a
// C function without c_str() saying so.
template <typename T>
concept MovesItsView = requires(T& t, std::string_view& v) { t.remove_prefix(1); } ||
                       requires(T& t) { t.remove_suffix(1); } ||
                       requires(T& t, std::string_view& v) { t.swap(v); };
// Proves that the concept can be met at all; a mistake in its expressions would otherwise let the
// next line pass for nothing.
static_assert(MovesItsView<std::string_view>);
static_assert(!MovesItsView<RowText>);
// std::string's overloads for view-like types refuse a type that converts to const char*, so such
// a conversion would take them away from RowText.
static_assert(!std::is_convertible_v<RowText, const char*>);
// The result owns its bytes, because a view into a temporary text that owns its own would dangle
// at the end of the statement.
static_assert(std::is_same_v<decltype(std::declval<RowText>().substr(1)), std::string>);
static_assert(std::is_convertible_v<RowText, std::string>);
static_assert(std::is_convertible_v<RowText, std::string_view>);

TEST(RowText, ConvertsToStringAndViewWithoutAmbiguity) {
  const RowText text = "lobby/prefabs/bg.png";
  std::string assigned = text;
  std::string direct(text);
  std::string braced{text};
  auto cast = std::string(text);
  std::string_view view = text;
  auto viewCast = std::string_view(text);
  std::string later;
  later = text;
  for (const std::string& s : {assigned, direct, braced, cast, later}) EXPECT_EQ(s, "lobby/prefabs/bg.png");
  EXPECT_EQ(view.data(), text.data()) << "a view of the text, not of a copy";
  EXPECT_EQ(viewCast.data(), text.data());

  const std::string fallback = "other";
  auto chosen = text.empty() ? fallback : text;
  static_assert(std::is_same_v<decltype(chosen), std::string>, "a std::string beside a RowText is a std::string");
  EXPECT_EQ(chosen, "lobby/prefabs/bg.png");
  static_assert(!std::is_convertible_v<const std::string&, RowText>, "explicit, or the choice above is ambiguous");

  // Reaching std::string takes a user-defined conversion, which ranks below a standard one, so the
  // call is not ambiguous.
  EXPECT_EQ(Either(text), 2) << "the view overload: reached by a standard conversion";
  EXPECT_EQ(Either(text.c_str()), 3);
  EXPECT_EQ(Either(text.str()), 1);
  EXPECT_EQ(ByString(text), text.size());
  EXPECT_EQ(ByValue(text), text.size());
  EXPECT_EQ(ByView(text), text.size());
  EXPECT_STREQ(text.c_str(), "lobby/prefabs/bg.png");
}

TEST(RowText, ReadsLikeAStringView) {
  const RowText text = "lobby/a.png";
  EXPECT_EQ(text.size(), 11u);
  EXPECT_EQ(text.length(), 11u);
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(RowText().empty());
  EXPECT_STREQ(RowText().c_str(), "");
  EXPECT_EQ(text.find('/'), 5u);
  EXPECT_EQ(text.find("a."), 6u);
  EXPECT_EQ(text.find(std::string("png")), 8u);
  EXPECT_EQ(text.find(RowText("x")), std::string_view::npos);
  EXPECT_EQ(text.rfind('a'), 6u);
  EXPECT_EQ(text.find_first_of("./"), 5u);
  EXPECT_EQ(text.find_last_of('.'), 7u);
  EXPECT_EQ(text.find_first_not_of("lob"), 4u);
  // Walking back from the end, 'g', 'n' and 'p' are in the set, so the dot at 7 is the first byte
  // outside it.
  EXPECT_EQ(text.find_last_not_of("gnp"), 7u);
  EXPECT_EQ(text.substr(6), "a.png");
  EXPECT_EQ(text.substr(0, 5), "lobby");
  // As with std::string_view, position 11, the size, would still be allowed and give an empty
  // string, while at() below already refuses 11.
  EXPECT_THROW(text.substr(12), std::out_of_range);
  EXPECT_TRUE(text.starts_with("lobby/"));
  EXPECT_TRUE(text.starts_with('l'));
  EXPECT_TRUE(text.ends_with(std::string(".png")));
  EXPECT_FALSE(text.ends_with(".jpg"));
  EXPECT_EQ(text.compare("lobby/a.png"), 0);
  EXPECT_LT(text.compare(std::string("lobby/b")), 0);
  EXPECT_GT(text.compare(RowText("lobby/")), 0);
  EXPECT_EQ(text[0], 'l');
  EXPECT_EQ(text.at(10), 'g');
  EXPECT_THROW(static_cast<void>(text.at(11)), std::out_of_range);
  EXPECT_EQ(text.front(), 'l');
  EXPECT_EQ(text.back(), 'g');
  std::string walked;
  for (char c : text) walked += c;
  EXPECT_EQ(walked, "lobby/a.png");
  EXPECT_EQ(std::string(text.rbegin(), text.rend()), "gnp.a/ybbol");
}

// a op b and b op a for one other text type against the RowText "m".
template <typename Text>
void ExpectComparesBothWays(const Text& less, const Text& same, const Text& greater, const char* label) {
  // Each operator is spelled out with m on either side, so a missing or ambiguous overload for one
  // order stops the build.
  const RowText m = "m";
  EXPECT_TRUE(m == same && same == m && !(m != same) && !(same != m)) << label;
  EXPECT_TRUE(m != less && less != m && !(m == less)) << label;
  EXPECT_TRUE(less < m && m > less && less <= m && m >= less) << label;
  EXPECT_TRUE(m < greater && greater > m && m <= greater && greater >= m) << label;
  EXPECT_TRUE((m <=> same) == 0 && (same <=> m) == 0 && (m <=> greater) < 0 && (greater <=> m) > 0) << label;
}

TEST(RowText, ComparesWithEveryTextTypeInBothOrders) {
  // The type is named explicitly: deduced from the literals it would be a char array, and
  // std::string would not be tested.
  ExpectComparesBothWays<std::string>("a", "m", "z", "std::string");
  ExpectComparesBothWays<std::string_view>("a", "m", "z", "std::string_view");
  ExpectComparesBothWays<const char*>("a", "m", "z", "const char*");
  ExpectComparesBothWays<RowText>("a", "m", "z", "RowText");
  const RowText m = "m";
  // Literals are arrays here, not the const char* that the helper passes, so overload resolution
  // has to succeed for them too.
  EXPECT_TRUE(m == "m" && "m" == m && m != "mm" && "mm" != m && m < "n" && "l" < m);  // literals
  EXPECT_EQ(m, "m");
  EXPECT_EQ("m", m);
  EXPECT_EQ(std::string("m"), m);
  EXPECT_NE(RowText("A"), RowText("a")) << "case matters";
  // The length 3 is needed: without it the constructor would stop at the NUL and make "m", and the
  // texts would be equal.
  const std::string withNul("m\0x", 3);
  EXPECT_NE(m, withNul) << "compared by size, not up to a NUL";
}

TEST(RowText, EqualityLooksAtEveryByteOfEveryLength) {
  // Words of 8 bytes and an overlapping last word: a difference in any byte, at every length
  // around the word sizes, must show.
  for (size_t length = 0; length <= 40; ++length) {
    std::string a(length, 'x');
    for (size_t i = 0; i < length; ++i) a[i] = static_cast<char>('a' + i % 26);
    const RowText text(a);
    EXPECT_TRUE(text == RowText(a)) << length;
    // The leading bytes are the same with one more at the end, so only the size tells the two
    // apart.
    EXPECT_FALSE(text == a + "!") << length;
    for (size_t at = 0; at < length; ++at) {
      std::string b = a;
      // Flipping 0x20 changes the case of a letter, such as 'a' (0x61) to 'A' (0x41): a difference
      // of a single bit, and not a NUL. Over all lengths this gives 0 + 1 + ... + 40 = 820 altered
      // texts.
      b[at] = static_cast<char>(b[at] ^ 0x20);
      EXPECT_FALSE(text == RowText(b)) << "length " << length << ", byte " << at;
      EXPECT_TRUE(text != std::string_view(b)) << "length " << length << ", byte " << at;
    }
  }
}

TEST(RowText, JoinsAssignsAndPrints) {
  const RowText text = "a.png";
  const std::string folder = "lobby";
  EXPECT_EQ(folder + "/" + text, "lobby/a.png");
  EXPECT_EQ(text + "!", "a.png!");
  EXPECT_EQ("/" + text, "/a.png");
  EXPECT_EQ(text + folder, "a.pnglobby");
  EXPECT_EQ(std::string_view("x/") + text, "x/a.png");
  EXPECT_EQ(text + std::string_view("/x"), "a.png/x");
  EXPECT_EQ(text + text, "a.pnga.png");
  EXPECT_EQ('/' + text + '/', "/a.png/");
  std::string appended = "x/";
  appended += text;
  appended.append(text);
  EXPECT_EQ(appended, "x/a.pnga.png");

  RowText assigned;
  // A std::string does not convert to RowText implicitly, so assignment has to accept it on its
  // own.
  assigned = folder;
  EXPECT_EQ(assigned, "lobby");
  assigned = "literal";
  EXPECT_EQ(assigned, "literal");
  // The byte after these four is a space, so merely pointing at the source would make c_str() run
  // on.
  assigned = std::string_view("view text").substr(0, 4);
  EXPECT_EQ(assigned, "view");
  EXPECT_STREQ(assigned.c_str(), "view") << "a copy of part of a text is closed by its own NUL";
  assigned = text;
  assigned = assigned;
  EXPECT_EQ(assigned, "a.png");
  RowText moved = std::move(assigned);
  EXPECT_EQ(moved, "a.png");

  std::ostringstream out;
  // std::setw holds for one output only, so each text needs its own: 5 characters in a width of 7
  // get two spaces, in front by default and behind after std::left.
  out << text << '|' << std::setw(7) << text << '|' << std::left << std::setw(7) << text << '|';
  EXPECT_EQ(out.str(), "a.png|  a.png|a.png  |");
}

TEST(RowText, KeysStandardContainers) {
  const RowText a = "a.png";
  const RowText b = "b.png";
  // A text and a view of the same bytes must hash alike, just as they compare equal.
  EXPECT_EQ(std::hash<RowText>{}(a), std::hash<std::string_view>{}("a.png"));

  std::map<std::string, int> byString;
  // The key type is std::string, so the text is converted and the map keeps its own copy.
  byString[a] = 1;
  byString.emplace(b, 2);
  EXPECT_EQ(byString.at(a), 1);
  EXPECT_EQ(byString.count(b), 1u);
  EXPECT_NE(byString.find(a), byString.end());

  std::unordered_map<std::string, int> hashedByString;
  hashedByString[a] = 1;
  EXPECT_EQ(hashedByString.count(a), 1u);
  EXPECT_EQ(hashedByString.at("a.png"), 1);

  std::unordered_map<RowText, int> hashedByText;
  hashedByText[a] = 1;
  hashedByText.emplace("b.png", 2);
  EXPECT_EQ(hashedByText.at(RowText("b.png")), 2);
  EXPECT_EQ(hashedByText.count("a.png"), 1u);

  // The third text equals a, so two of the three stay. Order goes by content, which puts "a.png"
  // first although b is given first.
  std::set<RowText> sorted{b, a, RowText("a.png")};
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(*sorted.begin(), "a.png");
  std::map<RowText, int> byText{{b, 2}, {a, 1}};
  EXPECT_EQ(byText.begin()->second, 1);
  EXPECT_EQ(byText.at("b.png"), 2);

  std::set<std::string> strings;
  strings.insert(a);
  // This set stores only views, so a must outlive it.
  std::unordered_set<std::string_view> views;
  views.insert(a);
  EXPECT_EQ(strings.count("a.png"), 1u);
  EXPECT_EQ(views.count("a.png"), 1u);
}

TEST(RowText, AStoredTextConvertsAndCopiesLikeAnOwnedOne) {
  std::string copied;
  std::string_view inPlace;
  RowText kept;
  {
    RowStore store(1, "dir/file.bytes,0123,4,1.0");
    const std::string_view copy = store.text();
    // Offsets in the 25-byte text: path 0 to 13, md5 15 to 18, version 22 to 24.
    auto row = store.Make(copy.substr(0, 14), copy.substr(15, 4), 4, copy.substr(22, 3));
    // A view owns nothing and is valid only as long as the stored bytes, so it is read inside this
    // scope and not after it.
    inPlace = row->path;
    EXPECT_EQ(inPlace.data(), copy.data()) << "the view of a stored text is the store's text";
    copied = row->path;
    kept = row->md5;
    EXPECT_EQ(Either(row->version), 2);
    EXPECT_EQ(row->path.substr(4), "file.bytes");
  }
  EXPECT_EQ(copied, "dir/file.bytes");
  EXPECT_EQ(kept, "0123") << "a copy of a stored text owns its bytes";
}

}  // namespace
