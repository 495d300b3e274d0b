/*
 * Drives the immediate-mode GUI through whole application frames and checks what it laid out and
 * drew. A test hands a lambda to a script object, and Application::Step calls it during the frame.
 * Results come back through locals the lambda captured by reference, through the draw list left by
 * the last step, or through the pixels of a frame rendered in software. Steps therefore come
 * before any look at the list or the pixels, and captured locals must outlive the steps that use
 * them.
 */
#include "engine/ui/GUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/ui/Camera.h"
#include "engine/ui/SoftwareRenderer.h"
#include "UiFixture.h"

using namespace Engine;

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();

// Runs `draw` as its OnGUI.
class Drawer : public Script {
 public:
  std::function<void()> draw;
  void OnGUI() override {
    if (draw) draw();
  }
};

class GUITest : public UiTest::UiFixture {
 protected:
  // The resolution is set after the base set-up, so 200 by 100 is the screen size a test starts
  // with; the full-screen clip expected further down relies on it.
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(200, 100);
  }
  Drawer& Draw(std::function<void()> draw) {
    auto* d = GameObject::Create("gui").AddComponent<Drawer>();
    d->draw = std::move(draw);
    return *d;
  }
  static std::string Lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
    return text;
  }
  // Frame rows [y0, y1) hold a pixel that is not the background.
  static bool Inked(const Texture2D& frame, int y0, int y1, Color32 background) {
    // The range is cut to the frame, so rows outside it are skipped and a range wholly outside
    // gives false.
    for (int y = std::max(0, y0); y < std::min(frame.height(), y1); ++y)
      for (int x = 0; x < frame.width(); ++x)
        if (!(frame.GetPixel32(x, y) == background)) return true;
    return false;
  }
  // Clears to white, so a pixel nothing was drawn on compares equal to kWhite. It does not step
  // the application; call it after the steps whose GUI is to be seen. The clear colour is set
  // before the move because the renderer's ownership passes to Install.
  static std::shared_ptr<Texture2D> Frame() {
    auto renderer = std::make_unique<SoftwareRenderer>();
    renderer->clearColor = Color::white();
    Renderer::Install(std::move(renderer));
    Renderer::Active().Render();
    return Renderer::Active().Capture();
  }
};

TEST_F(GUITest, OnGuiRunsALayoutPassThenARepaintPassEachFrame) {
  std::vector<GUIEventType> seen;
  Draw([&] { seen.push_back(GUI::eventType()); });
  Application::Step(0.02);  // starts, then draws in the same frame
  Application::Step(0.02);
  EXPECT_EQ(seen, (std::vector<GUIEventType>{GUIEventType::Layout, GUIEventType::Repaint, GUIEventType::Layout,
                                             GUIEventType::Repaint}));
  EXPECT_EQ(GUI::eventType(), GUIEventType::Layout) << "outside OnGUI";
}

// The scroll view's returned position, by what is asked and how much content there is.
TEST_F(GUITest, ScrollPositionIsClampedToTheContent) {
  struct Case {
    const char* name;
    int lines;
    Vector2 asked;
    bool atEnd;  // y is the content's height less the view's (else 0)
  };
  // NaN needs its own case because its ordered comparisons are false, so a plain min/max clamp
  // could let it through.
  const Case cases[] = {
      {"+infinity shows the end", 40, {0, Inf}, true},
      {"past the end", 40, {0, 1e6f}, true},
      {"negative", 40, {-5, -50}, false},
      {"NaN", 40, {std::nanf(""), std::nanf("")}, false},
      {"content shorter than the view", 2, {0, Inf}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUI::Reset();
    // No case expects -1, so a lambda that never ran would fail the checks below.
    Vector2 returned{-1, -1};
    const std::string text = Lines(c.lines);
    auto& d = Draw([&] {
      GUILayout::BeginArea({10, 10, 180, 80});
      returned = GUILayout::BeginScrollView(c.asked);
      GUILayout::Label(text);
      GUILayout::EndScrollView();
      GUILayout::EndArea();
    });
    // The lambda overwrites the returned position on each pass, so the value checked is from the
    // second frame's repaint.
    Application::Step(0.02);
    Application::Step(0.02);
    // The content: one line per line of text (none wraps at this width) and the label's padding.
    const GUIStyle& label = GUI::skin().label;
    const float lineHeight =
        TextLayout::Make("x", TextLayout::StackWith(nullptr), static_cast<float>(GUI::skin().defaultFontSize), {})
            .metrics.lineHeight();
    const float content = static_cast<float>(c.lines) * lineHeight + static_cast<float>(label.padding.top + label.padding.bottom);
    EXPECT_EQ(returned.x, 0);
    if (c.atEnd) {
      // Guards the expectation below: the end offset is content less view, so content 100 high in
      // the 80 high view would give 20, and content that fits would leave nothing to scroll.
      ASSERT_GT(content, 80);
      EXPECT_FLOAT_EQ(returned.y, content - 80);
    } else {
      EXPECT_EQ(returned.y, 0);
    }
    Destroy(d.gameObject());
    // Steps while the captured locals are still in scope, so the destroyed drawer is gone before
    // the next case and cannot call a lambda whose references have died.
    Application::Step(0.02);
  }
}

TEST_F(GUITest, ScrolledToTheEndTheLastLinesShowInsideTheAreaAndNothingOutside) {
  // 40 lines in an area of 80 px at y 10: only the end fits; the margins stay clear.
  GUIStyle style = GUI::skin().label;
  style.normal.textColor = Color::black();
  style.fontSize = 12;
  const std::string text = Lines(39) + "\nLAST";
  Vector2 scroll{0, Inf};
  Draw([&] {
    GUILayout::BeginArea({10, 10, 180, 80});
    // The returned position is fed back in, so later passes start from what the view gave, not
    // from infinity, and must still land at the end.
    scroll = GUILayout::BeginScrollView(scroll);
    GUILayout::Label(text, style);
    GUILayout::EndScrollView();
    GUILayout::EndArea();
  });
  Application::Step(0.02);
  Application::Step(0.02);
  ASSERT_FALSE(GUI::drawList().empty());
  const GUIDrawText& drawn = GUI::drawList().back();
  EXPECT_EQ(drawn.clip, (Rect{10, 10, 180, 80}));
  // The last line's baseline lies inside the view, the first line's above it.
  const auto& lines = drawn.layout.lines;
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.back().text, "LAST");
  // The view ends at y 90, and the last baseline must lie within two line heights of that edge,
  // which leaves room for the descender and the label's padding.
  EXPECT_GT(drawn.top + lines.back().baseline, 10 + 80 - 2 * drawn.layout.metrics.lineHeight());
  EXPECT_LT(drawn.top + lines.back().baseline, 10 + 80);
  EXPECT_LT(drawn.top + lines.front().baseline, 10);

  auto frame = Frame();
  const Color32 white = UiTest::kWhite;
  EXPECT_TRUE(Inked(*frame, 10, 90, white)) << "the text shows in the area";
  EXPECT_FALSE(Inked(*frame, 0, 10, white)) << "lines scrolled above the area are clipped";
  EXPECT_FALSE(Inked(*frame, 90, 100, white)) << "the bottom margin stays clear";
}

TEST_F(GUITest, LabelsWrapAtTheirWidthOnlyWithWordWrap) {
  const std::string text = "one two three four five six seven eight nine ten";
  Screen::SetResolution(200, 400);
  Draw([&] {
    GUIStyle wrap = GUI::skin().label;
    GUIStyle plain = wrap;
    plain.wordWrap = false;
    GUILayout::BeginArea({0, 0, 60, 400});
    GUILayout::Label(text, wrap);
    GUILayout::Label(text, plain);
    GUILayout::EndArea();
  });
  Application::Step(0.02);
  Application::Step(0.02);
  const auto& list = GUI::drawList();
  ASSERT_EQ(list.size(), 2u);
  const size_t wrapped = list[0].layout.lines.size();
  EXPECT_GT(wrapped, 2u);
  for (const auto& line : list[0].layout.lines) EXPECT_LE(line.width, 60 - 4);  // the label's padding
  EXPECT_EQ(list[1].layout.lines.size(), 1u);
  // The second label starts below all the first one's lines.
  EXPECT_GE(list[1].top - list[0].top, static_cast<float>(wrapped) * list[0].layout.metrics.lineHeight());
}

TEST_F(GUITest, AGroupLeftOpenIsClosedAndTheNextOnGuiStartsAtTheScreen) {
  int errors = 0;
  const int listener = Log::AddMessageListener([&](const std::string& m, const std::string&, LogType t) {
    if (t == LogType::Error && m.find("left 1 area") != std::string::npos) ++errors;
  });
  Draw([] { GUILayout::BeginArea({50, 40, 100, 50}); });
  Draw([] { GUILayout::Label("x"); });
  Application::Step(0.02);
  // Removed before the checks because a failing ASSERT_EQ leaves the test at once, and a listener
  // left registered would write to a dead local.
  Log::RemoveMessageListener(listener);
  EXPECT_EQ(errors, 2) << "once per pass";
  ASSERT_EQ(GUI::drawList().size(), 1u);
  EXPECT_EQ(GUI::drawList()[0].clip, (Rect{0, 0, 200, 100}));
  EXPECT_FLOAT_EQ(GUI::drawList()[0].left, static_cast<float>(GUI::skin().label.padding.left));
}

TEST_F(GUITest, TheGuiDrawsOverTheCamerasPostEffect) {
  struct Fill : Behaviour, IRenderImageHook {
    void OnRenderImage(const Texture2D&, Texture2D& destination) override {
      auto pixels = destination.writablePixels();
      // Four bytes per pixel, set to opaque red across the whole destination; GUI text drawn
      // before this would be wiped out.
      for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 255, pixels[i + 1] = pixels[i + 2] = 0, pixels[i + 3] = 255;
    }
  };
  auto& cam = GameObject::Create("camera");
  cam.AddComponent<Camera>();
  cam.AddComponent<Fill>();
  GUIStyle style = GUI::skin().label;
  style.normal.textColor = Color::black();
  style.fontSize = 20;
  Draw([&] { GUILayout::Label("MMMM", style); });
  Application::Step(0.02);
  Application::Step(0.02);
  auto frame = Frame();
  EXPECT_TRUE(Inked(*frame, 0, 30, UiTest::kRed)) << "the text is drawn after the red fill";
  // Also proves that the fill ran: without it these rows would keep the white clear colour and
  // count as inked.
  EXPECT_FALSE(Inked(*frame, 40, 100, UiTest::kRed));
}

}  // namespace
