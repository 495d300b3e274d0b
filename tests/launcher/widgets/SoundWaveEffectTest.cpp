#include "launcher/widgets/SoundWaveEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/Random.h"
#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "support/EngineFixture.h"

namespace {

using Orvane::SoundWaveEffect;

// Five bars under the effect's object, each 10 × 10 to begin with.
class SoundWaveEffectTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Random::InitState(7);
    auto& object = Engine::GameObject::Create("wave", Engine::GameObject::Kind::UI);
    for (int i = 0; i < 5; ++i) {
      auto& bar = Engine::GameObject::Create("bar" + std::to_string(i), Engine::GameObject::Kind::UI);
      bar.transform().SetParent(&object.transform(), false);
      auto& rect = static_cast<Engine::RectTransform&>(bar.transform());
      rect.sizeDelta({10, 10});
      bars.push_back(&rect);
    }
    wave = object.AddComponent<SoundWaveEffect>();
  }
  void TearDown() override {
    Engine::Tween::KillAll();
    EngineFixture::TearDown();
  }
  std::vector<Engine::Vector2> Sizes() const {
    std::vector<Engine::Vector2> sizes;
    for (const Engine::RectTransform* bar : bars) sizes.push_back(bar->sizeDelta());
    return sizes;
  }
  static void ExpectWholeHeightsInRange(const std::vector<Engine::Vector2>& sizes) {
    for (const Engine::Vector2& s : sizes) {
      EXPECT_FLOAT_EQ(s.x, 21);
      EXPECT_EQ(s.y, std::round(s.y));
      EXPECT_GE(s.y, 23);
      EXPECT_LE(s.y, 89);
    }
  }

  SoundWaveEffect* wave = nullptr;
  std::vector<Engine::RectTransform*> bars;
};

TEST_F(SoundWaveEffectTest, EveryPlayTweensEachBarToWidth21AndAWholeHeightFrom23To89) {
  std::set<float> heights;
  for (int round = 0; round < 40; ++round) {
    wave->Play();
    EXPECT_EQ(Engine::Tween::activeCount(), 5u);
    Engine::Application::StepFrames(11, 0.02);  // past the 0.2 s of the tweens
    EXPECT_EQ(Engine::Tween::activeCount(), 0u);
    const std::vector<Engine::Vector2> sizes = Sizes();
    ExpectWholeHeightsInRange(sizes);
    for (const Engine::Vector2& s : sizes) heights.insert(s.y);
  }
  // 200 draws reach both ends of the range and most of what lies between.
  EXPECT_EQ(*heights.begin(), 23);
  EXPECT_EQ(*heights.rbegin(), 89);
  EXPECT_GT(heights.size(), 50u);
}

TEST_F(SoundWaveEffectTest, PlayEffectRepeatsEveryFifthOfASecondUntilStopEffectEndsEverySchedule) {
  wave->PlayEffect();
  wave->PlayEffect();  // a second schedule
  Engine::Application::Step(0.02);
  // Both schedules played in this frame: the second one's tweens were made last.
  EXPECT_EQ(Engine::Tween::activeCount(), 10u);
  Engine::Application::StepFrames(10, 0.02);  // 0.2 s on: both play again
  EXPECT_EQ(Engine::Tween::activeCount(), 10u);

  wave->StopEffect();
  Engine::Application::StepFrames(11, 0.02);  // the running tweens end
  const std::vector<Engine::Vector2> last = Sizes();
  ExpectWholeHeightsInRange(last);
  Engine::Application::StepFrames(50, 0.02);
  EXPECT_EQ(Engine::Tween::activeCount(), 0u);
  EXPECT_EQ(Sizes(), last);
}

TEST_F(SoundWaveEffectTest, ABarWithoutAUiRectangleIsAnError) {
  auto& stray = Engine::GameObject::Create("stray");  // a plain transform
  stray.transform().SetParent(&wave->transform(), false);
  EXPECT_THROW(wave->Play(), Engine::MissingReferenceError);
  EXPECT_EQ(Engine::Tween::activeCount(), 5u);  // the bars before it have their tweens
}

}  // namespace
