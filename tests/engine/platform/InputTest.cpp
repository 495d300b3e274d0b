#include "engine/platform/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/platform/Screen.h"
#include "engine/platform/Window.h"
#include "support/EngineFixture.h"

using namespace Engine;

namespace {

using InputTest = EngineTest::EngineFixture;

// What the left button read as in each Update: "H" held, "D" down, "U" up, "-" none of them.
class ButtonLog : public Script {
 public:
  std::vector<std::string> frames;
  void Update() override {
    std::string s;
    if (Input::GetMouseButton(0)) s += "H";
    if (Input::GetMouseButtonDown(0)) s += "D";
    if (Input::GetMouseButtonUp(0)) s += "U";
    frames.push_back(s.empty() ? "-" : s);
  }
};

TEST_F(InputTest, DownAndUpLastExactlyTheFrameAfterTheyWereFed) {
  auto* log = GameObject::Create("log").AddComponent<ButtonLog>();
  Application::Step(0.016);           // -
  Input::SetButton(0, true);
  Application::Step(0.016);           // HD
  Application::Step(0.016);           // H
  Input::SetButton(0, false);
  Application::Step(0.016);           // U
  Application::Step(0.016);           // -
  Input::SetButton(0, true);
  Input::SetButton(0, false);         // a tap between two frames
  Application::Step(0.016);           // DU
  Application::Step(0.016);           // -
  Input::SetButton(0, true);
  Input::SetButton(0, false);
  Input::SetButton(0, true);          // released and pressed again
  Application::Step(0.016);           // HDU
  Application::Step(0.016);           // H
  EXPECT_EQ(log->frames, (std::vector<std::string>{"-", "HD", "H", "U", "-", "DU", "-", "HDU", "H"}));
}

TEST_F(InputTest, FeedingWhileAFrameRunsCountsForTheNextFrame) {
  // A window that pumps its events during a frame (in its render phase, say) must not lose them.
  struct Feeder : Script {
    int frame = 0;
    std::vector<std::string> seen;
    void Update() override {
      seen.push_back(std::string(Input::GetMouseButtonDown(1) ? "D" : "-") + std::to_string(static_cast<int>(Input::mousePosition().x)));
      if (++frame == 1) {
        Input::SetButton(1, true);
        Input::SetPointer({7, 3});
      }
    }
  };
  auto* feeder = GameObject::Create("feeder").AddComponent<Feeder>();
  Application::StepFrames(3, 0.016);
  EXPECT_EQ(feeder->seen, (std::vector<std::string>{"-0", "D7", "-7"}));
}

TEST_F(InputTest, PointerAndButtonsReadAsFedFromTheNextFrame) {
  Input::SetPointer({120.5f, 40});
  Input::SetButton(2, true);
  EXPECT_EQ(Input::mousePosition(), (PointerPosition{0, 0}));
  EXPECT_FALSE(Input::GetMouseButton(2));
  Application::Step(0.016);
  EXPECT_EQ(Input::mousePosition(), (PointerPosition{120.5f, 40}));
  EXPECT_TRUE(Input::GetMouseButton(2));
  EXPECT_TRUE(Input::GetMouseButtonDown(2));
  EXPECT_FALSE(Input::GetMouseButton(0));  // buttons are separate
  // Feeding the state a button already has is no change.
  Input::SetButton(2, true);
  Application::Step(0.016);
  EXPECT_TRUE(Input::GetMouseButton(2));
  EXPECT_FALSE(Input::GetMouseButtonDown(2));
}

TEST_F(InputTest, ButtonsOutsideTheThreeReadFalseAndAreIgnored) {
  for (int button : {-1, 3, 100}) {
    Input::SetButton(button, true);
    Application::Step(0.016);
    EXPECT_FALSE(Input::GetMouseButton(button)) << button;
    EXPECT_FALSE(Input::GetMouseButtonDown(button)) << button;
    EXPECT_FALSE(Input::GetMouseButtonUp(button)) << button;
  }
}

TEST_F(InputTest, ResetBetweenTestsForgetsWhatWasFed) {
  Input::SetPointer({5, 5});
  Input::SetButton(0, true);
  Application::Reset();
  Application::Step(0.016);
  EXPECT_EQ(Input::mousePosition(), (PointerPosition{0, 0}));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
}

}  // namespace

namespace {

// A window's pixel as a screen point: the pixel's centre, y flipped, scaled when the window shows
// the screen smaller than it is.
TEST_F(InputTest, AWindowFeedsThePointUnderThePixelCentre) {
  struct Case {
    const char* name;
    int x, y, windowWidth, windowHeight;
    PointerPosition expected;
  };
  const Case cases[] = {
      {"top-left pixel, same size", 0, 0, 200, 100, {0.5f, 99.5f}},
      {"bottom-right pixel, same size", 199, 99, 200, 100, {199.5f, 0.5f}},
      {"half size", 10, 20, 100, 50, {21, 59}},
      {"outside the window, dragged past its edge", -1, 100, 200, 100, {-0.5f, -0.5f}},
  };
  Screen::SetResolution(200, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window::FeedPointer(c.x, c.y, c.windowWidth, c.windowHeight);
    Application::Step(0.02);
    EXPECT_EQ(Input::mousePosition(), c.expected);
  }
  Window::FeedPointer(5, 5, 0, 0);  // a window without size feeds nothing
  Application::Step(0.02);
  EXPECT_EQ(Input::mousePosition(), (PointerPosition{-0.5f, -0.5f}));
  Screen::Reset();
}

}  // namespace
