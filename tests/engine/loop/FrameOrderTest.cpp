/*
 * Fixes the order of phases within one frame and how the manual clock feeds them. Scripts and
 * phase handlers append their names to the shared Journal, and the tests compare that list after a
 * Step. A first Step gets Start out of the way, then the journal is cleared so that only a steady
 * frame is judged.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

class FrameOrderTest : public EngineTest::EngineFixture {};

// Journals its callbacks, plus one coroutine and one repeating call, so a single component shows
// where each kind of work runs.
class Everything : public Script {
 public:
  void Start() override {
    Journal().push_back("Start");
    StartCoroutine(Loop());
    InvokeRepeating("Tick", 0, 0.01f);
  }
  void FixedUpdate() override { Journal().push_back("FixedUpdate"); }
  void Update() override { Journal().push_back("Update"); }
  void OnGUI() override { Journal().push_back("OnGUI"); }
  void OnDestroy() override { Journal().push_back("OnDestroy"); }
  void Tick() { Journal().push_back("Invoke"); }
  Routine Loop() {
    for (;;) {
      // Waits before it writes, so the run inside StartCoroutine adds no entry and "Routine"
      // appears only from the resume pass.
      co_await NextFrame{};
      Journal().push_back("Routine");
    }
  }
};
// Makes Tick available by name to InvokeRepeating.
ORVANE_INVOKABLE(Everything, Tick);

TEST_F(FrameOrderTest, OneFrameRunsEveryPhaseInOrder) {
  Application::SetPhaseHandler(FramePhase::PollTransfers, [] { Journal().push_back("PollTransfers"); });
  Application::SetPhaseHandler(FramePhase::Tweens, [] { Journal().push_back("Tweens"); });
  Application::SetPhaseHandler(FramePhase::Render, [] { Journal().push_back("Render"); });
  GameObject& go = GameObject::Create("e");
  go.AddComponent<Everything>();
  Application::Step(0.02);  // first frame: Start, then its invoke is due at once
  Journal().clear();
  // Destroy is deferred: the object still takes part in the whole next frame, and its OnDestroy
  // comes after Render.
  Destroy(go);
  Application::Step(0.02);
  // An empty function removes a handler, so it does not go on journaling after this test.
  Application::SetPhaseHandler(FramePhase::PollTransfers, {});
  Application::SetPhaseHandler(FramePhase::Tweens, {});
  Application::SetPhaseHandler(FramePhase::Render, {});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"FixedUpdate", "PollTransfers", "Update", "Routine", "Invoke",
                                                 "Tweens", "OnGUI", "Render", "OnDestroy"}));
}

TEST_F(FrameOrderTest, AnInstalledGuiPhaseCallsOnGuiInsteadOfTheLoopAndBeforeTheRender) {
  Application::SetPhaseHandler(FramePhase::GUI, [] {
    Journal().push_back("GUI");
    // The callback runs before and after the scripts' OnGUI, which gives the two "around" entries.
    // OnGUI appears once, so the loop does not call it again while a GUI handler is installed.
    Scene::CallOnGUI([] { Journal().push_back("around"); });
  });
  Application::SetPhaseHandler(FramePhase::Render, [] { Journal().push_back("Render"); });
  GameObject::Create("e").AddComponent<Everything>();
  Application::Step(0.02);
  Journal().clear();
  Application::Step(0.02);
  Application::SetPhaseHandler(FramePhase::GUI, {});
  Application::SetPhaseHandler(FramePhase::Render, {});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"FixedUpdate", "Update", "Routine", "Invoke", "GUI", "around", "OnGUI",
                                                 "around", "Render"}));
}

TEST_F(FrameOrderTest, ManualClockGivesExactFixedSteps) {
  struct Counter : Script {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
  };
  auto* c = GameObject::Create("c").AddComponent<Counter>();
  Application::Step(0);  // start step
  // 180 frames of 1/60 s make 3 s, and 3 / 0.02 is 150 fixed steps. Rounding in the summed frame
  // times must not lose or add one. The start step brings the frame count to 181.
  for (int i = 0; i < 180; ++i) Application::Step(1.0 / 60.0);
  EXPECT_EQ(c->steps, 150);
  EXPECT_NEAR(Time::time(), 3.0, 1e-6);
  EXPECT_EQ(Time::frameCount(), 181);
}

TEST_F(FrameOrderTest, LongFrameIsCutToMaximumDelta) {
  // A stall of five seconds must reach scripts as one capped delta.
  Application::Step(5.0);
  EXPECT_NEAR(Time::deltaTime(), Time::maximumDeltaTime(), 1e-6);
}

}  // namespace
