// The sample slot machine: a seeded round that spins, rests on the grid and flies its win to the
// counter; and its pictures against golden screenshots.
//
// The golden pictures (fixtures/slot_spin.png, fixtures/slot_rest.png) are remade with
//   ORVANE_UPDATE_GOLDEN=1 build/dev/bin/test_samples_hotupdate --gtest_filter='*Golden*'
// after a deliberate change to the machine or the renderer; look at them before committing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/loop/Application.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Texture2D.h"
#include "launcher/slot/CommonSlotSymbol.h"
#include "launcher/slot/CommonSlotSymbolList.h"
#include "samples/hotupdate/SlotMachine.h"
#include "support/EngineFixture.h"

namespace {

using HotUpdate::SlotMachine;
namespace Layout = HotUpdate::SlotLayout;

constexpr double Dt = 1.0 / 60;
constexpr int FrameLimit = 600;  // 10 s of frames: a round takes under 4

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SlotMachineTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Screen::SetResolution(540, 960);
    auto opened = Engine::AssetBundle::LoadFromMemory(ReadBytes(SLOT_BUNDLE));
    ASSERT_TRUE(opened) << SLOT_BUNDLE << ": " << opened.error;
    bundle = *opened;
  }
  void TearDown() override {
    Engine::Tween::KillAll();
    EngineFixture::TearDown();
    Engine::Screen::Reset();
  }

  SlotMachine& Build(uint32_t seed) {
    SlotMachine* machine = SlotMachine::Build(bundle, SlotMachine::CreateCanvas().transform(), seed);
    EXPECT_NE(machine, nullptr);
    return *machine;
  }
  // Frames until the machine is in `phase` (or the limit); the frames run.
  static int RunUntil(SlotMachine& machine, SlotMachine::Phase phase) {
    int frames = 0;
    while (machine.phase() != phase && frames < FrameLimit) {
      Engine::Application::Step(Dt);
      ++frames;
    }
    return frames;
  }
  // Every cell's height above its reel's bottom cell, in cells.
  static std::vector<float> CellHeights(SlotMachine& machine) {
    std::vector<float> heights;
    auto* creator = machine.gameObject().GetComponent<Orvane::SlotCommonCreator>();
    for (int i = 0; i < creator->ReelParent->childCount(); ++i) {
      auto* reel = creator->ReelParent->GetChild(i)->gameObject().GetComponent<Orvane::CommonSlotSymbolList>();
      for (int s = 0; s < reel->GetLength(); ++s)
        heights.push_back(reel->GetItem(s)->transform().localPosition().y / Layout::CellSide);
    }
    return heights;
  }

  std::shared_ptr<Engine::AssetBundle> bundle;
};

TEST_F(SlotMachineTest, ARoundSpinsRestsOnTheGridAndFliesItsWinToTheCounter) {
  SlotMachine& machine = Build(7);
  const SlotMachine::Window before = machine.Shown();
  ASSERT_EQ(CellHeights(machine).size(), size_t{Layout::Reels * Layout::ReelCells});

  EXPECT_LT(RunUntil(machine, SlotMachine::Phase::Spinning), FrameLimit);
  Engine::Application::StepFrames(20, Dt);
  // Mid-spin the cells are between grid places, and every one stays within the reel's span.
  std::vector<float> moving = CellHeights(machine);
  int offGrid = 0;
  for (float h : moving) {
    EXPECT_GE(h, -1e-3f);
    EXPECT_LT(h, Layout::ReelCells + 1e-3f);
    if (std::abs(h - std::round(h)) > 0.01f) ++offGrid;
  }
  EXPECT_GT(offGrid, 0);

  EXPECT_LT(RunUntil(machine, SlotMachine::Phase::Flying), FrameLimit);
  // At rest each reel's cells stand on the grid, one in each place.
  std::vector<float> rest = CellHeights(machine);
  for (int r = 0; r < Layout::Reels; ++r) {
    std::set<int> places;
    for (int s = 0; s < Layout::ReelCells; ++s) {
      const float h = rest[static_cast<size_t>(r * Layout::ReelCells + s)];
      EXPECT_NEAR(h, std::round(h), 1e-3f);
      places.insert(static_cast<int>(std::lround(h)));
    }
    EXPECT_EQ(places, (std::set<int>{0, 1, 2, 3, 4})) << "reel " << r;
  }
  // The middle row pays: one symbol on the first three reels, the themed x3 on the fourth, the
  // fifth another symbol: 10 × (symbol + 1) × 4 reels × 3.
  const SlotMachine::Window shown = machine.Shown();
  EXPECT_NE(shown, before);
  const int symbol = shown[0][1];
  ASSERT_GE(symbol, 0);
  ASSERT_LT(symbol, Layout::Symbols);
  EXPECT_EQ(shown[1][1], symbol);
  EXPECT_EQ(shown[2][1], symbol);
  EXPECT_EQ(shown[3][1], Layout::ThemedSymbol);
  EXPECT_NE(shown[4][1], symbol);
  EXPECT_NE(shown[4][1], Layout::ThemedSymbol);
  EXPECT_EQ(machine.win(), 10 * (symbol + 1) * 4 * 3);

  Engine::Transform* label = machine.transform().Find("WinLabel");
  Engine::Transform* counter = machine.transform().Find("Cabinet/Counter");
  ASSERT_TRUE(label && counter);
  EXPECT_TRUE(label->gameObject().activeSelf());
  EXPECT_EQ(label->gameObject().GetComponent<Engine::TextLabel>()->text, "+" + std::to_string(machine.win()));
  EXPECT_LT(RunUntil(machine, SlotMachine::Phase::Done), FrameLimit);
  EXPECT_FALSE(label->gameObject().activeSelf());
  EXPECT_EQ(label->position(), counter->position());
  EXPECT_EQ(counter->gameObject().GetComponent<Engine::TextLabel>()->text, "WIN " + std::to_string(machine.win()));
  // Nothing moves once the round is over.
  Engine::Application::StepFrames(30, Dt);
  EXPECT_EQ(CellHeights(machine), rest);
  EXPECT_EQ(machine.Shown(), shown);
}

TEST_F(SlotMachineTest, TheSeedDecidesTheRound) {
  auto round = [this](uint32_t seed) {
    SlotMachine& machine = Build(seed);
    RunUntil(machine, SlotMachine::Phase::Done);
    SlotMachine::Window shown = machine.Shown();
    Engine::Application::Reset();
    return shown;
  };
  const SlotMachine::Window first = round(7);
  EXPECT_EQ(round(7), first);
  EXPECT_NE(round(8), first);
}

TEST_F(SlotMachineTest, ABundleWithoutTheMachineBuildsNothing) {
  Engine::BundleWriter writer;
  writer.AddText("readme", std::string_view("no machine here"));
  auto other = Engine::AssetBundle::LoadFromMemory(writer.Write());
  ASSERT_TRUE(other);
  Engine::GameObject& canvas = SlotMachine::CreateCanvas();
  EXPECT_EQ(SlotMachine::Build(*other, canvas.transform(), 7), nullptr);
  EXPECT_EQ(canvas.transform().childCount(), 0);
}

// ---------------------------------------------------------------- golden pictures

// Pixels whose channels all lie within `threshold` of the golden's count as equal; the picture
// passes when at most `fraction` of its pixels differ (glyph edges may move by a level between
// FreeType builds; the layout may not).
struct Tolerance {
  int threshold = 24;
  double fraction = 0.005;
};

void ExpectLooksLike(const Engine::Texture2D& frame, const std::string& name, Tolerance tolerance = {}) {
  const std::string path = std::string(SLOT_GOLDEN) + "/" + name;
  if (std::getenv("ORVANE_UPDATE_GOLDEN")) {
    std::vector<uint8_t> png = frame.EncodeToPNG();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    GTEST_SKIP() << "wrote " << path;
  }
  Engine::Texture2D golden;
  ASSERT_TRUE(golden.LoadImage(ReadBytes(path))) << path << " is missing or not a PNG";
  ASSERT_EQ(frame.width(), golden.width());
  ASSERT_EQ(frame.height(), golden.height());
  const std::vector<uint8_t>& a = frame.pixels();
  const std::vector<uint8_t>& b = golden.pixels();
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(int{a[i + c]} - int{b[i + c]}) > tolerance.threshold) {
        ++differing;
        break;
      }
    }
  }
  const double share = static_cast<double>(differing) / static_cast<double>(a.size() / 4);
  EXPECT_LE(share, tolerance.fraction) << name << ": " << differing << " pixels differ by more than "
                                       << tolerance.threshold;
}

TEST_F(SlotMachineTest, GoldenPicturesMidSpinAndAtRest) {
  SlotMachine& machine = Build(7);
  RunUntil(machine, SlotMachine::Phase::Spinning);
  Engine::Application::StepFrames(30, Dt);
  Engine::Renderer::Active().Render();
  ExpectLooksLike(*Engine::Renderer::Active().Capture(), "slot_spin.png");
  RunUntil(machine, SlotMachine::Phase::Done);
  Engine::Renderer::Active().Render();
  ExpectLooksLike(*Engine::Renderer::Active().Capture(), "slot_rest.png");
}

// The comparison itself: a picture that is not the machine's fails it.
TEST_F(SlotMachineTest, GoldenComparisonRefusesAnotherPicture) {
  if (std::getenv("ORVANE_UPDATE_GOLDEN")) GTEST_SKIP();
  Build(7);
  Engine::Renderer::Active().Render();  // before the spin: not the picture at rest
  Engine::Texture2D golden;
  ASSERT_TRUE(golden.LoadImage(ReadBytes(std::string(SLOT_GOLDEN) + "/slot_rest.png")));
  const std::shared_ptr<Engine::Texture2D> frame = Engine::Renderer::Active().Capture();
  const std::vector<uint8_t>& a = frame->pixels();
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    if (std::abs(int{a[i]} - int{golden.pixels()[i]}) > Tolerance{}.threshold) ++differing;
  EXPECT_GT(static_cast<double>(differing) / static_cast<double>(a.size() / 4), Tolerance{}.fraction);
}

}  // namespace
