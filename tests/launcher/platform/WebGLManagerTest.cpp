#include "launcher/platform/WebGLManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/loop/PageMessage.h"
#include "engine/platform/Platform.h"
#include "engine/platform/StoredSettings.h"
#include "launcher/platform/WebGLReceiver.h"
#include "support/EngineFixture.h"
#include "support/TempFolder.h"

using namespace Engine;
using Orvane::WebGLManager;
using Orvane::WebGLReceiver;

namespace {

class WebGLManagerTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The folder is set before Reload, so that the settings are read from this test's empty
    // folder.
    Platform::persistentDataPath(folder_.path());
    StoredSettings::Reload();
    sink_ = Log::AddSink([this](const LogEntry& e) { lines.push_back(e.message); });
    // As the content places them: one object, the receiver first.
    GameObject& object = GameObject::Create("WebGLManager");
    receiver = object.AddComponent<WebGLReceiver>();
    manager = object.AddComponent<WebGLManager>();
  }
  void TearDown() override {
    // The sink writes into this fixture's lines, so it goes first. Clearing the path and reloading
    // then keeps this test's settings from showing up in the next one.
    Log::RemoveSink(sink_);
    EngineFixture::TearDown();
    Platform::persistentDataPath("");
    StoredSettings::Reload();
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  int CountStarting(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.starts_with(prefix);
    return n;
  }

  WebGLReceiver* receiver = nullptr;
  WebGLManager* manager = nullptr;
  std::vector<std::string> lines;

 private:
  TempFolder folder_;
  int sink_ = 0;
};

// One address and what must be left of it: pairs that can be read back, names that must be
// unknown, and how many pairs were turned down as repeats.
struct UrlCase {
  std::string url;
  std::vector<std::pair<std::string, std::string>> stored;  // in the order they were passed
  std::vector<std::string> absent;
  int refused = 0;  // "can not fine key = " lines
};

TEST_F(WebGLManagerTest, QueryPiecesAreStoredAsTheyCome) {
  // A text without "?" is all query. A second "?" ends the query, so "?a=1?b=2" keeps a=1 and
  // drops b. A second "=" ends the value, so "a=1=2" stores 1. A piece without "=" is skipped, and
  // for a repeated key the first value stays. Nothing is decoded: %20 and + are stored as they
  // came.
  const std::vector<UrlCase> cases = {
      {"https://games.example/play?lang=en&uid=7", {{"lang", "en"}, {"uid", "7"}}, {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, {}},
      {"https://h/?a=1?b=2", {{"a", "1"}}, {"b", "1?b"}},
      {"https://h/?a=1=2", {{"a", "1"}}, {}},
      {"https://h/?flag", {}, {"flag", ""}},
      {"https://h/?=5", {{"", "5"}}, {}},
      {"https://h/?a=", {{"a", ""}}, {}},
      {"https://h/?a=1&&b=2", {{"a", "1"}, {"b", "2"}}, {}},
      {"https://h/?a=1&a=2", {{"a", "1"}}, {}, 1},
      {"https://h/?lang=PT", {{"lang", "PT"}}, {}},
      {"https://h/?name=J%20D+x", {{"name", "J%20D+x"}}, {}},
      {"https://h/?a=1&b=2#top", {{"a", "1"}, {"b", "2#top"}}, {}},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    // Clears the objects of the case before, so that no keys carry over. The old receiver and
    // manager pointers are dead after this and are replaced.
    Application::Reset();
    receiver = GameObject::Create("WebGLManager").AddComponent<WebGLReceiver>();
    manager = receiver->gameObject().AddComponent<WebGLManager>();
    lines.clear();
    receiver->OnUrlCallback(c.url);
    ASSERT_EQ(WebGLManager::Instance(), manager);
    int addLines = CountStarting("add key = ");
    // The line is logged before a repeat is turned down: a=1&a=2 gives two "add key" lines with
    // one pair stored and one refused.
    EXPECT_EQ(addLines, static_cast<int>(c.stored.size()) + c.refused);
    // Must be counted before the GetKey calls below, because GetKey logs the same line for an
    // unknown name.
    EXPECT_EQ(CountStarting("can not fine key = "), c.refused);
    for (const auto& [key, value] : c.stored) EXPECT_EQ(manager->GetKey(key), std::optional<std::string>(value)) << key;
    for (const std::string& key : c.absent) EXPECT_EQ(manager->GetKey(key), std::nullopt) << key;
  }
}

// en stores 1 and pt stores 2; other values, including PT, leave the setting alone. For
// lang=fr&lang=pt the key keeps fr, yet languageid becomes 2, because the language is set even
// when the pair itself is refused.
TEST_F(WebGLManagerTest, LangSetsTheStoredLanguageEvenWhenThePairIsRefused) {
  struct LangCase {
    std::string url;
    int languageid;  // 9: left as it was
    std::string lang;
  };
  const std::vector<LangCase> cases = {
      {"?lang=en", 1, "en"},
      {"?lang=pt", 2, "pt"},
      {"?lang=PT", 9, "PT"},
      {"?lang=fr", 9, "fr"},
      {"?lang=fr&lang=pt", 2, "fr"},
      {"?Lang=en", 9, ""},
  };
  for (const LangCase& c : cases) {
    SCOPED_TRACE(c.url);
    // 9 is neither of the ids that lang can set, so finding it afterwards means that nothing was
    // written.
    StoredSettings::SetInt("languageid", 9);
    Application::Reset();
    receiver = GameObject::Create("WebGLManager").AddComponent<WebGLReceiver>();
    manager = receiver->gameObject().AddComponent<WebGLManager>();
    receiver->OnUrlCallback(c.url);
    // Rereading from disk shows that the language was saved and not just changed in memory.
    StoredSettings::Reload();  // what is on disk
    EXPECT_EQ(StoredSettings::GetInt("languageid", 0), c.languageid);
    EXPECT_EQ(manager->GetKey("lang").value_or(""), c.lang);
  }
}

TEST_F(WebGLManagerTest, GetKeyOfAnUnknownNameIsNoneAndMarksTheReceiver) {
  // Inited is cleared first, so the true below must come from the failed lookup.
  receiver->Inited = false;
  EXPECT_EQ(manager->GetKey("uid"), std::nullopt);
  EXPECT_TRUE(receiver->Inited);
  EXPECT_EQ(Count("can not fine key = uid"), 1);
}

TEST_F(WebGLManagerTest, ThePageReachesTheReceiverByItsObjectName) {
  EXPECT_TRUE(SendMessage("WebGLManager", "OnUrlCallback", "https://h/?uid=7"));
  EXPECT_EQ(manager->GetKey("uid"), std::optional<std::string>("7"));
  // Only the receiver's registered operation is open to the page.
  EXPECT_FALSE(SendMessage("WebGLManager", "AddKey", "x"));
  EXPECT_FALSE(SendMessage("WebGLManager", "GetKey", "uid"));
  EXPECT_FALSE(SendMessage("WebGLManager", "Init", ""));
}

// Values appear in the log by length only: s3cr3t gives 6, en gives 2 and hidden#part gives 11.
// The address is logged up to its "?", so for the second call, which has none, that line is empty.
TEST_F(WebGLManagerTest, TheLogHoldsTheAddressWithoutItsQueryAndNoValues) {
  receiver->OnUrlCallback("https://games.example/play?token=s3cr3t&lang=en&a=1&a=hidden#part");
  receiver->OnUrlCallback("session=s3cr3t");  // no "?": the whole text is the query
  EXPECT_EQ(Count("OnUrlCallback = "), 1);
  EXPECT_EQ(Count("add key = session  value = 6"), 1);
  EXPECT_EQ(Count("OnUrlCallback = https://games.example/play"), 1);
  EXPECT_EQ(Count("add key = token  value = 6"), 1);
  EXPECT_EQ(Count("add key = lang  value = 2"), 1);
  EXPECT_EQ(Count("add key = a  value = 1"), 1);
  EXPECT_EQ(Count("add key = a  value = 11"), 1);  // "hidden#part": the fragment stays in the last value
  EXPECT_EQ(Count("can not fine key = a"), 1);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
    EXPECT_EQ(l.find("hidden"), std::string::npos) << l;
    EXPECT_EQ(l.find("part"), std::string::npos) << l;
  }
}

TEST_F(WebGLManagerTest, ControlCharactersOfTheAddressAreLoggedEscaped) {
  // The page's address is outside input: a line end in its path or a key would start a forged log
  // line, an escape would drive the terminal that shows the log.
  receiver->OnUrlCallback("https://games.example/pl\nay\x1b[2J?ke\ry=1&x\x1bz=2");
  EXPECT_EQ(Count("OnUrlCallback = https://games.example/pl\\nay\\x1b[2J"), 1);
  EXPECT_EQ(Count("add key = ke\\ry  value = 1"), 1);
  EXPECT_EQ(Count("add key = x\\x1bz  value = 1"), 1);
  for (const std::string& l : lines) EXPECT_EQ(l.find_first_of("\r\n\x1b"), std::string::npos) << l;
}

// Space becomes + and bytes outside the kept set become uppercase %XX. The last letter is two
// bytes in UTF-8 and so gives %C3%A9.
TEST_F(WebGLManagerTest, UrlEncodeIsTheFormEncoding) {
  EXPECT_EQ(WebGLManager::UrlEncode("a b-_.!*()~/é"), "a+b-_.!*()%7E%2F%C3%A9");
  EXPECT_EQ(WebGLManager::UrlEncode(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(WebGLManager::UrlEncode(std::optional<std::string>("x=1&y")), std::optional<std::string>("x%3D1%26y"));
}

// After Reset no manager is left, so Instance makes one on an object without a receiver. Storing
// and reading a key must not depend on having one.
TEST_F(WebGLManagerTest, AManagerMadeOnDemandHasNoReceiverAndStillStores) {
  Application::Reset();
  WebGLManager* made = WebGLManager::Instance();
  ASSERT_NE(made, nullptr);
  made->AddKey("k", "v");
  EXPECT_EQ(WebGLManager::Instance()->GetKey("k"), std::optional<std::string>("v"));
}

}  // namespace
