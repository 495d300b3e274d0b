/*
 * Checks how JSON text becomes plain structs and back through the Map template that each struct
 * provides, which names its keys and hands over its fields by reference. Reading starts from a
 * default-constructed record, overwrites the fields whose keys are present, and yields either the
 * full record or nothing plus an error text that names the path of the bad value. Further tests
 * cover text refused as a whole, such as malformed, NUL-holding or too deeply nested documents.
 * The last ones cover writing, round trips and the forms that work on parsed values.
 */
#include "engine/data/JsonRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Engine::FromJson;
using Engine::ToJson;

// Having nothing but Map is enough to be read and written. As M is a template parameter, the same
// list of keys serves both directions, and the order of the calls is the order of the keys in
// written text.
struct ChannelVersion {
  int32_t channel = 0;
  std::string version;
  template <class M>
  void Map(M& m) {
    m("channel", channel);
    m("version", version);
  }
};

// Both fields start at 7, a value no input here supplies, so a 7 after reading shows that the key
// was absent.
struct Limits {
  int32_t low = 7;
  int32_t high = 7;
  template <class M>
  void Map(M& m) {
    m("low", low);
    m("high", high);
  }
};

// Every supported field type, with defaults that differ from zero so that "kept" is visible.
struct Everything {
  bool flag = true;
  int32_t i32 = -5;
  int64_t i64 = -6;
  uint64_t u64 = 6;
  float f = 0.5f;
  double d = 0.25;
  std::string text = "default";
  std::vector<std::string> urls{"http://10.0.0.2/ClientUpdate"};
  std::vector<int32_t> numbers;
  std::vector<std::vector<bool>> grid;
  Limits limits;
  std::vector<ChannelVersion> channels;
  template <class M>
  void Map(M& m) {
    m("flag", flag);
    m("i32", i32);
    m("i64", i64);
    m("u64", u64);
    m("f", f);
    m("d", d);
    m("text", text);
    m("urls", urls);
    m("numbers", numbers);
    m("grid", grid);
    m("limits", limits);
    m("channels", channels);
  }
};

TEST(JsonRecord, ReadsEveryFieldType) {
  std::string error;
  auto r = FromJson<Everything>(R"({
    "flag": false, "i32": -2147483648, "i64": -9223372036854775808, "u64": 18446744073709551615,
    "f": 1.5, "d": -2e-3, "text": "h\u00e9llo", "urls": ["a", "b"], "numbers": [1, -2, 3],
    "grid": [[true], [], [false, true]], "limits": {"low": 1, "high": 2},
    "channels": [{"channel": 10000, "version": "1.0.3"}, {"channel": 2}]
  })",
                                &error);
  ASSERT_TRUE(r) << error;
  EXPECT_FALSE(r->flag);
  EXPECT_EQ(r->i32, INT32_MIN);
  EXPECT_EQ(r->i64, INT64_MIN);
  EXPECT_EQ(r->u64, UINT64_MAX);
  EXPECT_EQ(r->f, 1.5f);
  EXPECT_EQ(r->d, -2e-3);
  EXPECT_EQ(r->text, "h\xc3\xa9llo");
  EXPECT_EQ(r->urls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->numbers, (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(r->grid, (std::vector<std::vector<bool>>{{true}, {}, {false, true}}));
  EXPECT_EQ(r->limits.low, 1);
  EXPECT_EQ(r->limits.high, 2);
  ASSERT_EQ(r->channels.size(), 2u);
  EXPECT_EQ(r->channels[0].channel, 10000);
  EXPECT_EQ(r->channels[0].version, "1.0.3");
  EXPECT_EQ(r->channels[1].channel, 2);
  // The second channel has no version key, so a list element too keeps the values of its
  // constructor.
  EXPECT_EQ(r->channels[1].version, "");
}

TEST(JsonRecord, AbsentKeysKeepConstructorValuesAndUnknownKeysAreIgnored) {
  // "I64" and "Text" differ from the mapped keys in case alone and count as unknown, as does
  // "extra" with everything nested in it.
  auto r = FromJson<Everything>(
      R"({"i32": 3, "I64": 99, "Text": "x", "extra": {"deep": [1, {"a": null}]}, "limits": {"high": 9}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->i32, 3);
  EXPECT_EQ(r->i64, -6);  // keys are case-sensitive
  EXPECT_EQ(r->text, "default");
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->urls, std::vector<std::string>{"http://10.0.0.2/ClientUpdate"});
  EXPECT_EQ(r->limits.low, 7);  // absent inside a nested record too
  EXPECT_EQ(r->limits.high, 9);

  auto empty = FromJson<Everything>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->f, 0.5f);
  EXPECT_EQ(empty->urls.size(), 1u);
}

TEST(JsonRecord, EmptyArrayReplacesDefaultList) {
  // The default list has one entry; a list that is present replaces it instead of adding to it.
  auto r = FromJson<Everything>(R"({"urls": []})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->urls.empty());
}

TEST(JsonRecord, NullGivesEmptyTextAndEmptyList) {
  // Null is not the same as an absent key: it empties the text or list, where absence would keep
  // "default" and the one default entry. Numbers, booleans and nested records refuse null, as the
  // table of wrong kinds shows.
  auto r = FromJson<Everything>(R"({"text": null, "urls": null, "channels": [{"version": null}]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "");
  EXPECT_TRUE(r->urls.empty());
  ASSERT_EQ(r->channels.size(), 1u);
  EXPECT_EQ(r->channels[0].version, "");
}

TEST(JsonRecord, DuplicateKeyTakesLastValue) {
  auto r = FromJson<ChannelVersion>(R"({"channel": 1, "channel": 2})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->channel, 2);
}

struct WrongKindCase {
  const char* document;
  const char* error;  // the whole error text
};

class JsonRecordWrongKind : public testing::TestWithParam<WrongKindCase> {};

TEST_P(JsonRecordWrongKind, FailsTheWholeDocument) {
  std::string error;
  // One bad field is enough to get no record at all, even where the other values are fine.
  EXPECT_FALSE(FromJson<Everything>(GetParam().document, &error)) << GetParam().document;
  EXPECT_EQ(error, GetParam().error);
}

// Kind is judged by how a number is written, so 1.0 is no integer although its value is whole.
// Limits are tested one step outside: 2147483648 and -2147483649 for 32 bits. 18446744073709551616
// is one more than 64 bits can hold, so the parser has already made it a floating-point number and
// the message speaks of kind, not range. 1e39 fits a double but exceeds the float maximum of about
// 3.4e38. Paths join keys with dots and put indexes in brackets, as in channels[1].channel; a
// wrong top-level value has no key to name.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonRecordWrongKind,
    testing::Values(
        WrongKindCase{R"({"i32": "1"})", R"(Json: key "i32": expected integer, got string)"},
        WrongKindCase{R"({"i32": 1.5})", R"(Json: key "i32": expected integer, got number)"},
        WrongKindCase{R"({"i32": 1.0})", R"(Json: key "i32": expected integer, got number)"},
        WrongKindCase{R"({"i32": 2147483648})", R"(Json: key "i32": integer 2147483648 out of range)"},
        WrongKindCase{R"({"i32": -2147483649})", R"(Json: key "i32": integer -2147483649 out of range)"},
        WrongKindCase{R"({"i32": null})", R"(Json: key "i32": expected integer, got null)"},
        WrongKindCase{R"({"i32": true})", R"(Json: key "i32": expected integer, got boolean)"},
        WrongKindCase{R"({"i64": 9223372036854775808})",
                      R"(Json: key "i64": integer 9223372036854775808 out of range)"},
        WrongKindCase{R"({"u64": -1})", R"(Json: key "u64": integer -1 out of range)"},
        WrongKindCase{R"({"u64": 18446744073709551616})", R"(Json: key "u64": expected integer, got number)"},
        WrongKindCase{R"({"flag": "true"})", R"(Json: key "flag": expected boolean, got string)"},
        WrongKindCase{R"({"flag": 1})", R"(Json: key "flag": expected boolean, got integer)"},
        WrongKindCase{R"({"flag": null})", R"(Json: key "flag": expected boolean, got null)"},
        WrongKindCase{R"({"d": "0.5"})", R"(Json: key "d": expected number, got string)"},
        WrongKindCase{R"({"f": null})", R"(Json: key "f": expected number, got null)"},
        WrongKindCase{R"({"f": 1e39})", R"(Json: key "f": number out of range for float)"},
        WrongKindCase{R"({"text": 5})", R"(Json: key "text": expected string, got integer)"},
        WrongKindCase{R"({"text": ["a"]})", R"(Json: key "text": expected string, got array)"},
        WrongKindCase{R"({"urls": {}})", R"(Json: key "urls": expected array, got object)"},
        WrongKindCase{R"({"urls": "a"})", R"(Json: key "urls": expected array, got string)"},
        WrongKindCase{R"({"numbers": [1, "2"]})", R"(Json: key "numbers[1]": expected integer, got string)"},
        WrongKindCase{R"({"grid": [[true], [0]]})", R"(Json: key "grid[1][0]": expected boolean, got integer)"},
        WrongKindCase{R"({"limits": []})", R"(Json: key "limits": expected object, got array)"},
        WrongKindCase{R"({"limits": null})", R"(Json: key "limits": expected object, got null)"},
        WrongKindCase{R"({"limits": {"low": "x"}})", R"(Json: key "limits.low": expected integer, got string)"},
        WrongKindCase{R"({"channels": [{"channel": 1}, {"channel": "2"}]})",
                      R"(Json: key "channels[1].channel": expected integer, got string)"},
        WrongKindCase{R"([])", R"(Json: expected object, got array)"},
        WrongKindCase{R"(null)", R"(Json: expected object, got null)"},
        WrongKindCase{R"("text")", R"(Json: expected object, got string)"}));

TEST(JsonRecord, TopLevelArrayOfRecords) {
  std::string error;
  auto list = FromJson<std::vector<ChannelVersion>>(
      R"([{"channel": 1, "version": "a"}, {"channel": 10000, "version": "b"}, {}])", &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].channel, 10000);
  EXPECT_EQ((*list)[1].version, "b");
  EXPECT_EQ((*list)[2].channel, 0);

  EXPECT_FALSE(FromJson<std::vector<ChannelVersion>>(R"({"channel": 1})", &error));
  EXPECT_EQ(error, "Json: expected array, got object");
  EXPECT_FALSE(FromJson<std::vector<ChannelVersion>>(R"([{"channel": "1"}])", &error));
  // With a list at the top the path begins with the index, as no key comes before it.
  EXPECT_EQ(error, R"(Json: key "[0].channel": expected integer, got string)");

  // Null at the top counts as an empty list, while a record at the top refuses it.
  auto none = FromJson<std::vector<ChannelVersion>>("null");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(JsonRecord, MalformedDocumentsFail) {
  // The list includes forms that lenient parsers let through: comments, trailing commas, single
  // quotes, leading zeros, a second value after the first, and bytes that are not UTF-8.
  const char* documents[] = {
      "",          "   ",          "{",           R"({"channel":})", "[1,]",  "{'channel': 1}",
      "{} x",      "{}{}",         "[1] ]",       "tru",             "nul",   R"({"channel": 1,})",
      "// c\n{}",  R"({"version": "bad)",         "{\"version\": \"\xff\"}", R"({"channel": 01})",
      "\x01{}",    R"({"channel": 1} // comment)",
  };
  for (const char* document : documents) {
    std::string error;
    EXPECT_FALSE(FromJson<ChannelVersion>(document, &error)) << document;
    // rfind with position 0 can match only at the start, so this tests for the prefix; the rest of
    // the message is left open.
    EXPECT_EQ(error.rfind("Json: ", 0), 0u) << document << " -> " << error;
  }
  // White space around the one value and a UTF-8 byte-order mark are not garbage.
  EXPECT_TRUE(FromJson<ChannelVersion>(" \r\n\t{\"channel\": 1}\n "));
  EXPECT_TRUE(FromJson<ChannelVersion>("\xEF\xBB\xBF{\"channel\": 1}"));
}

TEST(JsonRecord, DocumentHoldingANulByteFails) {
  using namespace std::string_literals;
  // The s suffix builds each string from the literal's full length; as a plain C string it would
  // stop at the NUL and the test would see a different document.
  const std::string documents[] = {
      "{\"channel\": 1}\0"s,                // a NUL where the text ends
      "{\"channel\": 1}\0garbage"s,         // and garbage after it
      "{\"channel\": 1} \0 {}"s,            // after white space
      "\0{\"channel\": 1}"s,                // before the value
      "{\"version\": \"a\0b\"}"s,            // inside a string
      "[{\"channel\": 1}]\0[{}]"s,          // after a top-level array
  };
  for (const std::string& document : documents) {
    std::string error;
    EXPECT_FALSE(FromJson<ChannelVersion>(document, &error)) << testing::PrintToString(document);
    // The last document is an array and would fail as a single record for that reason alone, so
    // reading it as a list is what tests its NUL.
    EXPECT_FALSE(FromJson<std::vector<ChannelVersion>>(document)) << testing::PrintToString(document);
    EXPECT_EQ(error.rfind("Json: ", 0), 0u) << error;
    EXPECT_FALSE(Engine::ParseJson(document).is_object()) << testing::PrintToString(document);
  }
  std::string error;
  EXPECT_TRUE(Engine::ParseJson("{\"a\": \"b\"}\0garbage"s, &error).is_discarded());
  // The object before the NUL takes 10 bytes, at offsets 0 to 9.
  EXPECT_EQ(error, "Json: NUL byte at offset 10");
  // The escaped form of U+0000 is text like any other.
  auto escaped = FromJson<ChannelVersion>(R"({"version": "a\u0000b"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->version, "a\0b"s);
}

TEST(JsonRecord, DeepNestingFailsWithoutParsing) {
  std::string error;
  // Parsing or destroying nested values by recursion could exhaust the stack at this depth, so the
  // limit has to act before any value is built.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(FromJson<std::vector<int32_t>>(deep, &error));
  EXPECT_EQ(error, "Json: nesting deeper than 512 levels");

  // Hidden under a key the record ignores, and unterminated.
  std::string hidden = R"({"channel": 1, "x": )" + std::string(100000, '{');
  EXPECT_FALSE(FromJson<ChannelVersion>(hidden, &error));
  EXPECT_EQ(error, "Json: nesting deeper than 512 levels");

  // 512 levels in all are accepted; brackets inside strings do not count.
  std::string atLimit = R"({"channel": 4, "x": )" + std::string(511, '[') + std::string(511, ']') + "}";
  auto ok = FromJson<ChannelVersion>(atLimit, &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ok->channel, 4);
  std::string overLimit = R"({"channel": 4, "x": )" + std::string(512, '[') + std::string(512, ']') + "}";
  EXPECT_FALSE(FromJson<ChannelVersion>(overLimit, &error));

  // The escaped quote must not end the string for the bracket count, or the brace after it would
  // be taken as structure. The text is 100000 brackets plus the quote and the brace, 100002
  // characters.
  std::string inString = R"({"version": ")" + std::string(100000, '[') + R"(\"{"})";
  auto text = FromJson<ChannelVersion>(inString, &error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ(text->version.size(), 100002u);
}

TEST(JsonRecord, WritesFieldsInMapOrder) {
  EXPECT_EQ(ToJson(ChannelVersion{3, "1.0.2"}), R"({"channel":3,"version":"1.0.2"})");
  EXPECT_EQ(ToJson(std::vector<ChannelVersion>{{1, "a\"b"}, {}}),
            R"([{"channel":1,"version":"a\"b"},{"channel":0,"version":""}])");
  Everything e;
  // Widened to double, 0.1f would print as 0.10000000149011612; the text must be the short form
  // that still reads back as the same float.
  e.f = 0.1f;
  // A lone 0xff is not valid UTF-8. Writing puts the replacement character U+FFFD, bytes EF BF BD,
  // in its place and does not fail.
  e.text = "bad\xff";
  EXPECT_EQ(ToJson(e),
            R"({"flag":true,"i32":-5,"i64":-6,"u64":6,"f":0.1,"d":0.25,"text":"bad)" "\xEF\xBF\xBD" R"(",)"
            R"("urls":["http://10.0.0.2/ClientUpdate"],"numbers":[],"grid":[],"limits":{"low":7,"high":7},)"
            R"("channels":[]})");
}

TEST(JsonRecord, RoundTripsThroughText) {
  Everything e;
  e.flag = false;
  e.i32 = INT32_MAX;
  e.i64 = INT64_MIN;
  e.u64 = UINT64_MAX;
  // Neither this value nor 1/3 has an exact binary form, yet both are compared for equality below,
  // so the text must carry enough digits to restore the same bits.
  e.f = 3.14159f;
  e.d = 1.0 / 3.0;
  e.text = "line\nbreak \xe4\xb8\xad";
  // Empty on purpose: if an empty list were left out of the text, reading would bring back the
  // default entry.
  e.urls = {};
  e.numbers = {0, -1};
  e.grid = {{true, false}, {}};
  e.limits = {-1, 1};
  e.channels = {{5, "v"}};
  std::string error;
  auto back = FromJson<Everything>(ToJson(e), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->flag, e.flag);
  EXPECT_EQ(back->i32, e.i32);
  EXPECT_EQ(back->i64, e.i64);
  EXPECT_EQ(back->u64, e.u64);
  EXPECT_EQ(back->f, e.f);
  EXPECT_EQ(back->d, e.d);
  EXPECT_EQ(back->text, e.text);
  EXPECT_TRUE(back->urls.empty());
  EXPECT_EQ(back->numbers, e.numbers);
  EXPECT_EQ(back->grid, e.grid);
  EXPECT_EQ(back->limits.low, -1);
  EXPECT_EQ(back->channels[0].version, "v");
}

TEST(JsonRecord, JsonValueFormsFillInPlace) {
  ChannelVersion existing{8, "keep"};
  std::string error;
  // The record is passed in and not built anew, so the absent version keeps what the caller had
  // there.
  ASSERT_TRUE(Engine::FromJsonValue(nlohmann::json{{"channel", 9}}, existing, &error)) << error;
  EXPECT_EQ(existing.channel, 9);
  EXPECT_EQ(existing.version, "keep");
  EXPECT_FALSE(Engine::FromJsonValue(nlohmann::json{{"version", 1}}, existing, &error));
  EXPECT_EQ(error, R"(Json: key "version": expected string, got integer)");

  nlohmann::json value = Engine::ToJsonValue(ChannelVersion{2, "x"});
  // nlohmann::json keeps object keys sorted, so this compares content and says nothing about the
  // order of the Map calls.
  EXPECT_EQ(value, (nlohmann::json{{"channel", 2}, {"version", "x"}}));
}

}  // namespace
