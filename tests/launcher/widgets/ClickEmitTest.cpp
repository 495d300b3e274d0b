/*
 * Drives a ClickEmit component with simulated mouse input and checks the drops it makes on a
 * RippleEffect. The fixture puts the two on separate objects, and a log sink counts the press
 * messages so that presses can be compared with drops. Input is set first and seen by the next
 * Application::Step, so each change of a button needs a frame after it.
 */
#include "launcher/widgets/ClickEmit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "support/EngineFixture.h"

namespace {

using Orvane::ClickEmit;
using Orvane::RippleEffect;

class ClickEmitTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Input::Reset();
    // The sink captures `this`, so TearDown has to remove it before the fixture goes away.
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) {
      if (e.message == "press mouse .") ++presses;
    });
    ripple = Engine::GameObject::Create("ripple").AddComponent<RippleEffect>();
    click = Engine::GameObject::Create("click").AddComponent<ClickEmit>();
    click->ripple = Engine::Ref<RippleEffect>(ripple);
    click->x = 0.25f;
    click->y = 0.75f;
    Engine::Application::Step(0.02);
  }
  void TearDown() override {
    Engine::Log::RemoveSink(sink_);
    Engine::Input::Reset();
    EngineFixture::TearDown();
  }
  // A press and a release at `at`, each in a frame of its own.
  static void Click(Engine::PointerPosition at) {
    Engine::Input::SetPointer(at);
    Engine::Input::SetButton(0, true);
    Engine::Application::Step(0.02);
    // Without a frame that sees the button up, the next Click would look like one long hold.
    Engine::Input::SetButton(0, false);
    Engine::Application::Step(0.02);
  }

  RippleEffect* ripple = nullptr;
  ClickEmit* click = nullptr;
  int presses = 0;

 private:
  int sink_ = 0;
};

TEST_F(ClickEmitTest, EachPressEmitsAtItsOwnPointWhereverThePointerIs) {
  Click({10, 20});
  Click({300, 400});
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(ripple->dropCount, 2);
  for (size_t slot : {0u, 1u}) {
    EXPECT_FLOAT_EQ(ripple->droplets[slot].position.x, 0.25f);
    EXPECT_FLOAT_EQ(ripple->droplets[slot].position.y, 0.75f);
  }
  // Holding the button, another button, or frames without a press emit nothing.
  Engine::Input::SetButton(0, true);
  Engine::Application::StepFrames(3, 0.02);
  Engine::Input::SetButton(0, false);
  Engine::Input::SetButton(1, true);
  Engine::Application::StepFrames(3, 0.02);
  // Only the first of the held frames adds a drop: 2 from the clicks plus 1.
  EXPECT_EQ(ripple->dropCount, 3);
  EXPECT_EQ(presses, 3);
}

TEST_F(ClickEmitTest, APressWithoutTheRippleRaisesAMissingReference) {
  click->ripple = {};
  std::vector<std::string> errors;
  const int sink = Engine::Log::AddSink([&](const Engine::LogEntry& e) {
    if (e.type == Engine::LogType::Exception) errors.push_back(e.message);
  });
  Click({0, 0});
  Engine::Log::RemoveSink(sink);
  // The press is logged although the drop fails, and the failure arrives as a log entry instead of
  // leaving Step.
  EXPECT_EQ(presses, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("MissingReferenceError"), std::string::npos) << errors[0];
}

}  // namespace
