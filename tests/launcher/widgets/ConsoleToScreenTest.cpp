/*
 * Checks how ConsoleToScreen turns log messages into screen text: the split into lines of at most
 * 120 UTF-16 units, the trim to the newest 49 lines, the kinds of message it takes and the place
 * where it draws. The tests write through Log and read the text back at once through Lines(); only
 * the drawing test runs frames and looks at the GUI draw list. GUI, screen and stderr settings are
 * static state, so the fixture puts them back after each test.
 */
#include "launcher/widgets/ConsoleToScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Screen.h"
#include "engine/ui/GUI.h"
#include "support/EngineFixture.h"

using namespace Engine;

namespace {

// Splits at line feeds and drops them, so "a\n\n" gives "a" and an empty line. Text after the last
// feed fails the check below and is left out of the result.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends in a line feed";
  return lines;
}

// A count of zero gives an empty string, which the trim test relies on for a message of one line.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ConsoleToScreenTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Log::SetStderr(false);
    GUI::Reset();
    console = GameObject::Create("console").AddComponent<ConsoleToScreen>();
  }
  void TearDown() override {
    GUI::Reset();
    Screen::Reset();
    EngineFixture::TearDown();
    Log::SetStderr(true);
  }
  std::vector<std::string> Lines() const { return LinesOf(console->logStr()); }

  ConsoleToScreen* console = nullptr;
};

// What one message adds to an empty console.
TEST_F(ConsoleToScreenTest, MessagesBecomeLinesOfAtMost120Units) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units, four bytes
  const std::string han = "\xE4\xB8\x96";        // U+4E16: one unit, three bytes
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> lines;
  };
  // Lines are compared exactly, empty ones included. Text from "stack traceback:" on is dropped,
  // but the line it would have started stays as an empty one.
  const std::vector<Case> cases = {
      {"300 units", std::string(300, 'x'), {std::string(120, 'x'), std::string(120, 'x'), std::string(60, 'x')}},
      {"exactly 120", std::string(120, 'x'), {std::string(120, 'x')}},
      {"121", std::string(121, 'x'), {std::string(120, 'x'), "x"}},
      {"240: no empty third line", std::string(240, 'x'), {std::string(120, 'x'), std::string(120, 'x')}},
      {"a line feed", "a\nb", {"a", "b"}},
      {"a final line feed gives an empty line", "a\n", {"a", ""}},
      {"carriage returns end no line", "a\r\nb\r\n", {"a", "b", ""}},
      {"a carriage return inside stays", "a\rb", {"a\rb"}},
      {"stack traceback first", "stack traceback:\n  at f()", {""}},
      {"stack traceback after text", "boom\nstack traceback:\n at f()", {"boom", ""}},
      {"empty", "", {""}},
      // 121 three-byte characters: 120 units, 360 bytes, then one; never inside a sequence.
      {"CJK counts one unit a character", Repeat(han, 121), {Repeat(han, 120), han}},
      // 119 units, then a pair that would straddle the cut: it starts the next line.
      {"no cut inside a surrogate pair", std::string(119, 'a') + smile + "b", {std::string(119, 'a'), smile + "b"}},
      {"60 pairs are exactly 120 units", Repeat(smile, 61), {Repeat(smile, 60), smile}},
      {"ASCII then CJK at the cut", std::string(119, 'a') + han + han, {std::string(119, 'a') + han, han}},
      // Bytes that are no well-formed UTF-8 count one unit each and may be cut between.
      {"stray bytes", std::string(119, 'a') + "\xFF\x80z", {std::string(119, 'a') + "\xFF", "\x80z"}},
      {"a truncated sequence", std::string(119, 'a') + "\xE4\xB8", {std::string(119, 'a') + "\xE4", "\xB8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new console, as the text of the last case would otherwise stand in front of
    // its lines.
    DestroyImmediate(*console);
    console = GameObject::Create("console").AddComponent<ConsoleToScreen>();
    Log::Info(c.message);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(ConsoleToScreenTest, EveryKindButExceptionsIsCollectedAlike) {
  Log::Info("info");
  Log::Warning("warning");
  Log::Error("error");
  Log::Assert("assert");
  Log::Exception(std::runtime_error("thrown"));
  // The exception is logged last, so a list that ends with "assert" shows that it added nothing,
  // not even an empty line.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"info", "warning", "error", "assert"}));
}

// The specified trim: while the text splits into more than 50 pieces, drop its first line.
std::string QuadraticTrim(std::string text) {
  // There is one piece more than there are line feeds. Text of 49 lines, each with its feed, has
  // 50 pieces, the last one empty, which is why a limit of 50 leaves 49 lines.
  auto pieces = [](const std::string& s) {
    size_t n = 1;
    for (char c : s) n += c == '\n';
    return n;
  };
  while (pieces(text) > 50) text.erase(0, text.find('\n') + 1);
  return text;
}

TEST_F(ConsoleToScreenTest, OnlyTheNewest49LinesStayAsTheSpecifiedTrimLeavesThem) {
  std::string reference;
  // Sends a message to the console and to the reference, then compares the two. A failed ASSERT
  // here leaves only the lambda, so the loops that call it go on.
  auto log = [&](const std::string& message) {
    Log::Info(message);
    reference = QuadraticTrim(reference + message + "\n");
    ASSERT_EQ(console->logStr(), reference) << "after " << message.substr(0, 20);
  };
  for (int i = 0; i < 60; ++i) log("message " + std::to_string(i));
  ASSERT_EQ(Lines().size(), 49u);
  // Messages 0 to 59 are 60 lines; dropping 60 - 49 = 11 leaves number 11 in front.
  EXPECT_EQ(Lines().front(), "message 11");
  EXPECT_EQ(Lines().back(), "message 59");

  std::string seventy;
  // The last row has no line feed of its own, since the console adds one. Of 70 rows the first 21
  // go, so row 21 leads.
  for (int i = 0; i < 70; ++i) seventy += "row " + std::to_string(i) + (i < 69 ? "\n" : "");
  log(seventy);
  EXPECT_EQ(Lines().front(), "row 21");
  EXPECT_EQ(Lines().back(), "row 69");
  // Each message has n lines, the last being "end". The sizes lie around the limit of 49 and
  // around twice that.
  for (int n : {1, 48, 49, 50, 51, 98, 99, 100}) log(Repeat("z\n", n - 1) + "end");
}

TEST_F(ConsoleToScreenTest, DisablingStopsTheCollectionAndKeepsTheText) {
  Log::Info("kept");
  console->enabled(false);
  Log::Info("missed");
  console->enabled(true);
  Log::Info("again");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"kept", "again"}));
}

TEST_F(ConsoleToScreenTest, MessagesFromOtherThreadsAreNotCollected) {
  Log::MarkMainThread();
  // The join makes the worker's message come before "main", so it would be the first line if it
  // were collected.
  std::thread([] { Log::Info("worker"); }).join();
  Log::Info("main");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"main"}));
}

TEST_F(ConsoleToScreenTest, DrawsBlackTextScrolledToTheEndInsideTenPixelMargins) {
  Screen::SetResolution(300, 200);
  console->fontSize = 21;
  for (int i = 0; i < 30; ++i) Log::Info("line " + std::to_string(i));
  Application::Step(0.02);
  ASSERT_EQ(GUI::drawList().size(), 1u);
  const GUIDrawText& text = GUI::drawList()[0];
  // Ten pixels go on each side: 300 - 20 = 280 wide and 200 - 20 = 180 high.
  EXPECT_EQ(text.clip, (Rect{10, 10, 280, 180}));
  EXPECT_EQ(text.color, Color::black());
  EXPECT_FLOAT_EQ(text.layout.pixelSize, 21);
  // The end shows: the newest line sits in the view's lower part, the oldest is scrolled away.
  const auto& lines = text.layout.lines;
  // Searched from the back past empty lines, because the collected text ends in a line feed and
  // the layout may close with an empty line.
  auto last = std::find_if(lines.rbegin(), lines.rend(), [](const auto& l) { return !l.text.empty(); });
  ASSERT_NE(last, lines.rend());
  EXPECT_EQ(last->text, "line 29");
  const float lastBaseline = text.top + last->baseline;
  EXPECT_GT(lastBaseline, 10 + 180 - 3 * text.layout.metrics.lineHeight());
  EXPECT_LT(lastBaseline, 10 + 180);
  // The view starts at y = 10, so a first baseline above that is out of sight.
  EXPECT_LT(text.top + lines.front().baseline, 10);

  Screen::SetResolution(500, 400);  // the far edges follow the screen
  Application::Step(0.02);
  // Still one entry after a second frame: the list does not pile up from frame to frame.
  ASSERT_EQ(GUI::drawList().size(), 1u);
  EXPECT_EQ(GUI::drawList()[0].clip, (Rect{10, 10, 480, 380}));
}

}  // namespace
