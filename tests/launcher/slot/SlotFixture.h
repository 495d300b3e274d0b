#pragma once
// The reel kit tests' engine (manual clock, no tweens left over) and scene helpers.

#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "support/EngineFixture.h"

namespace SlotTest {

class SlotFixture : public EngineTest::EngineFixture {
 protected:
  void TearDown() override {
    Engine::Tween::KillAll();
    EngineFixture::TearDown();
  }
};

// A UI object under `parent` (a root when null), keeping its local placement.
inline Engine::RectTransform& MakeUi(const char* name, Engine::Transform* parent = nullptr) {
  auto& object = Engine::GameObject::Create(name, Engine::GameObject::Kind::UI);
  if (parent) object.transform().SetParent(parent, false);
  return static_cast<Engine::RectTransform&>(object.transform());
}

}  // namespace SlotTest
