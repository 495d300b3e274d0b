// The sample's whole screen (slot machine, effects, console) drawn frame after frame through a
// round by a renderer that draws only what changed, against one that draws every frame whole: the
// same pixels in every frame, ripples over the moving reels included.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/anim/Random.h"
#include "engine/anim/Tween.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Camera.h"
#include "engine/ui/SoftwareRenderer.h"
#include "launcher/widgets/LuckyWheel.h"
#include "launcher/widgets/RippleEffect.h"
#include "samples/hotupdate/Console.h"
#include "samples/hotupdate/Effects.h"
#include "samples/hotupdate/SlotMachine.h"
#include "support/EngineFixture.h"

namespace {

using HotUpdate::SlotMachine;

constexpr double Dt = 1.0 / 60;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FrameDamageTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Screen::SetResolution(360, 640);
  }
  void TearDown() override {
    Engine::Tween::KillAll();
    EngineFixture::TearDown();
    Engine::Screen::Reset();
  }

  // Both renderers draw the frame; the first differing pixel, if any, is reported.
  void ExpectSameFrame(int frame) {
    damaged.Render();
    whole.Render();
    const std::vector<uint8_t>& a = damaged.pixels();
    const std::vector<uint8_t>& b = whole.pixels();
    ASSERT_EQ(a.size(), b.size());
    if (a == b) return;
    size_t at = 0;
    while (a[at] == b[at]) ++at;
    const int w = Engine::Screen::width();
    ADD_FAILURE() << "frame " << frame << ": pixel (" << at / 4 % w << ", " << at / 4 / w
                  << ") differs from the whole redraw's";
    ++mismatches;
  }

  Engine::SoftwareRenderer damaged, whole;
  int mismatches = 0;
};

TEST_F(FrameDamageTest, DrawingWhatChangedGivesTheWholeRedrawsPixelsThroughARound) {
  whole.drawDamageOnly = false;
  auto bundle = Engine::AssetBundle::LoadFromMemory(ReadBytes(SLOT_BUNDLE));
  ASSERT_TRUE(bundle) << bundle.error;
  HotUpdate::ShowConsole();
  HotUpdate::Effects effects = HotUpdate::ShowEffects("test: ");
  SlotMachine* machine = SlotMachine::Build(*bundle, SlotMachine::CreateCanvas().transform(), 7);
  ASSERT_NE(machine, nullptr);
  machine->waitForSpin = true;

  bool rested = false;
  int frame = 0;
  int64_t drawnSum = 0, wholeSum = 0;
  auto step = [&] {
    Engine::Application::Step(Dt);
    ++frame;
    ExpectSameFrame(frame);
    drawnSum += damaged.lastDrawnPixels();
    wholeSum += whole.lastDrawnPixels();
  };
  for (int i = 0; i < 20 && mismatches == 0; ++i) step();  // the wheel turning idly
  Engine::Random::InitState(20261223);
  machine->Spin();
  HotUpdate::PlayEffects(effects, "test: ", [&] { rested = true; });
  for (int i = 0; i < 40 && mismatches == 0; ++i) step();
  effects.ripple->Emit(0.3f, 0.7f);  // a ring over the spinning reels
  Engine::Log::Info("test: a line for the console");
  while ((!rested || machine->phase() != SlotMachine::Phase::Done) && frame < 900 && mismatches == 0) step();
  EXPECT_TRUE(rested);
  for (int i = 0; i < 90 && mismatches == 0; ++i) step();  // the ripple from the hub spreads and fades
  // A ripple switched off halfway, then on again; an object that goes and comes back; a new
  // background colour.
  effects.ripple->Emit(0.5f, 0.5f);
  for (int i = 0; i < 10; ++i) step();
  effects.ripple->enabled(false);
  step();
  effects.ripple->enabled(true);
  step();
  effects.labels[0]->gameObject().SetActive(false);
  step();
  effects.labels[0]->gameObject().SetActive(true);
  step();
  effects.camera->backgroundColor = {0.2f, 0.1f, 0.1f, 1};
  step();
  step();
  EXPECT_EQ(mismatches, 0);
  // And it did draw less.
  EXPECT_LT(drawnSum * 2, wholeSum) << "drew " << drawnSum << " pixels where the whole redraws drew " << wholeSum;
}

}  // namespace
