/*
 * Covers messages sent from the page to a scene object by object name, method name and text.
 * SendMessage reaches only methods registered with ORVANE_PAGE_MESSAGE and returns whether it
 * delivered. Refusals are also logged as errors, which the fixture collects for the tests to
 * inspect.
 */
#include "engine/loop/PageMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EngineFixture.h"

using namespace Engine;

namespace {

// Has one method open to the page and one open only to delayed calls, to show that the two
// registrations are separate.
class Page : public Script {
 public:
  std::vector<std::string> received;
  int pokes = 0;
  void Receive(const std::string& text) { received.push_back(text); }
  void Poke() { ++pokes; }  // callable by delayed calls only
};
ORVANE_PAGE_MESSAGE(Page, Receive);
ORVANE_INVOKABLE(Page, Poke);

// Registers the same method name on another type. The prefix proves that its own Receive ran and
// not Page's.
class OtherPage : public Script {
 public:
  std::string last;
  void Receive(const std::string& text) { last = "other:" + text; }
};
ORVANE_PAGE_MESSAGE(OtherPage, Receive);

class PageMessageTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The sink captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    sink_ = Log::AddSink([this](const LogEntry& e) {
      if (e.type == LogType::Error) errors.push_back(e.message);
    });
  }
  void TearDown() override {
    Log::RemoveSink(sink_);
    EngineFixture::TearDown();
  }
  std::vector<std::string> errors;

 private:
  int sink_ = 0;
};

TEST_F(PageMessageTest, ReachesEveryRegisteringComponentOfTheNamedObjectWithTheText) {
  GameObject& object = GameObject::Create("Bridge");
  auto* page = object.AddComponent<Page>();
  auto* other = object.AddComponent<OtherPage>();
  auto* disabled = object.AddComponent<Page>();
  // A disabled component still receives messages, unlike one on an inactive object.
  disabled->enabled(false);
  auto* elsewhere = GameObject::Create("Elsewhere").AddComponent<Page>();

  // One call delivers to three components, two of them of the same type, and the text arrives
  // without any decoding.
  EXPECT_TRUE(SendMessage("Bridge", "Receive", "a b&c"));
  EXPECT_EQ(page->received, std::vector<std::string>{"a b&c"});
  EXPECT_EQ(other->last, "other:a b&c");
  EXPECT_EQ(disabled->received.size(), 1u);
  EXPECT_TRUE(elsewhere->received.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(PageMessageTest, MethodsNotRegisteredForPageMessagesAreRefused) {
  auto* page = GameObject::Create("Bridge").AddComponent<Page>();
  // Registered for delayed calls, not for the page.
  EXPECT_FALSE(SendMessage("Bridge", "Poke", "page-text"));
  EXPECT_FALSE(SendMessage("Bridge", "Missing", "page-text"));
  EXPECT_EQ(page->pokes, 0);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Poke"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("Missing"), std::string::npos) << errors[1];
  // The log names the refused method but must not repeat the text that the page sent.
  for (const std::string& e : errors) EXPECT_EQ(e.find("page-text"), std::string::npos) << e;
}

TEST_F(PageMessageTest, UnknownAndInactiveObjectsAreRefused) {
  GameObject& parent = GameObject::Create("Parent");
  GameObject& child = GameObject::Create("Child");
  child.transform().SetParent(&parent.transform(), false);
  auto* page = child.AddComponent<Page>();
  // Only the parent is switched off, so the child is refused because of its ancestor and not its
  // own state.
  parent.SetActive(false);

  EXPECT_FALSE(SendMessage("Nobody", "Receive", "x"));
  EXPECT_FALSE(SendMessage("Child", "Receive", "x"));
  EXPECT_TRUE(page->received.empty());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Nobody"), std::string::npos) << errors[0];

  parent.SetActive(true);
  EXPECT_TRUE(SendMessage("Child", "Receive", "x"));
  // Exactly one entry: the message refused earlier was dropped, not queued until the object became
  // active.
  EXPECT_EQ(page->received.size(), 1u);
}

}  // namespace
