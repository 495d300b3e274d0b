/*
 * Checks how a start-screen text is picked from a list of keyed entries that hold one text per
 * language. The key selects the entry, then the language number, counted from 1, selects the text
 * in it. The tests use a list filled in code, lists read from JSON and a cloned component.
 */
#include "launcher/ui/start/StartLanguage.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "engine/core/Fields.h"
#include "engine/data/JsonRecord.h"
#include "support/EngineFixture.h"

namespace {

class StartLanguageTest : public EngineTest::EngineFixture {
 protected:
  StartLanguage& Make() {
    auto& object = Engine::GameObject::Create("texts");
    auto* language = object.AddComponent<StartLanguage>();
    // The repeated key would expose a lookup that takes the last match, and the third entry has a
    // key but no texts.
    language->config = {
        {"title", {"Hello", "Hallo", "Bonjour"}},
        {"title", {"Second entry"}},
        {"empty", {}},
        {"tip", {"Loading"}},
    };
    return *language;
  }
};

TEST_F(StartLanguageTest, GetContentPicksTextByKeyAndLanguage) {
  StartLanguage& language = Make();
  struct Case {
    const char* key;
    int32_t languageId;
    const char* text;
  } cases[] = {
      {"title", 1, "Hello"},
      {"title", 2, "Hallo"},
      {"title", 3, "Bonjour"},
      {"title", 4, "Hello"},  // beyond the list: the first language
      {"title", 5, "Hello"},
      {"tip", 2, "Loading"},
      {"unknown", 1, ""},
      {"Title", 1, ""},  // keys match exactly
      {"unknown", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.languageId));
    // Language 2 reads index 1, "Hallo"; language 4 would be index 3 in a list of three and falls
    // back to index 0. An unknown key gives empty text even for language 0, since the number
    // matters only once a list is found.
    EXPECT_EQ(language.GetContent(c.key, c.languageId), c.text);
  }
}

TEST_F(StartLanguageTest, LanguageBelowOneIsOutOfRange) {
  StartLanguage& language = Make();
  EXPECT_THROW(language.GetContent("title", 0), std::out_of_range);
  EXPECT_THROW(language.GetContent("title", -1), std::out_of_range);
  // The lowest value is tried because subtracting 1 from it overflows a 32-bit integer.
  EXPECT_THROW(language.GetContent("title", INT32_MIN), std::out_of_range);
}

TEST_F(StartLanguageTest, TheFirstEntryOfTheKeyThatHasAListIsTaken) {
  struct Case {
    const char* name;
    const char* config;  // as the scene data gives it
    int32_t languageId;
    const char* text;
  } cases[] = {
      {"first without a list, second with", R"([{"key": "t"}, {"key": "t", "contentList": ["a", "b"]}])", 2, "b"},
      {"first with a null list", R"([{"key": "t", "contentList": null}, {"key": "t", "contentList": ["a"]}])", 1, "a"},
      {"first with an empty list", R"([{"key": "t", "contentList": []}, {"key": "t", "contentList": ["a"]}])", 3, "a"},
      {"another key's list between", R"([{"key": "t"}, {"key": "u", "contentList": ["u"]}, {"key": "t", "contentList": ["a"]}])", 1, "a"},
      {"none with a list", R"([{"key": "t"}, {"key": "t", "contentList": []}])", 1, ""},
      {"none with a list, language below one", R"([{"key": "t"}])", 0, ""},
      {"first has a list", R"([{"key": "t", "contentList": ["a", "b"]}, {"key": "t", "contentList": ["c"]}])", 2, "b"},
  };
  StartLanguage& language = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // JSON can leave the list out or make it null, which a vector filled in code cannot express;
    // both count the same as an empty list.
    auto config = Engine::FromJson<std::vector<StartLauangeConfig>>(c.config);
    ASSERT_TRUE(config);
    language.config = *config;
    // The marker stays in place if the call throws, which tells a raised error from an empty
    // result.
    std::string text = "(raised)";
    EXPECT_NO_THROW(text = language.GetContent("t", c.languageId));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(StartLanguageTest, CloneKeepsTheTexts) {
  StartLanguage& language = Make();
  StartLanguage& copy = Engine::Instantiate(language);
  ASSERT_NE(&copy, &language);
  // The count is asserted before the entries are indexed, since reading past a vector's end is
  // undefined.
  ASSERT_EQ(copy.config.size(), 4u);
  EXPECT_EQ(copy.config[0].key, "title");
  EXPECT_EQ(copy.config[0].contentList, (std::vector<std::string>{"Hello", "Hallo", "Bonjour"}));
  EXPECT_EQ(copy.config[1].contentList, (std::vector<std::string>{"Second entry"}));
  EXPECT_TRUE(copy.config[2].contentList.empty());
  EXPECT_EQ(copy.GetContent("title", 2), "Hallo");
  EXPECT_EQ(copy.GetContent("tip", 1), "Loading");
}

}  // namespace
