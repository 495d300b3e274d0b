#pragma once
// MoveTest: moves one object towards another along a curved approach. Each frame it aims `curGo`
// at the target (its depth taken as 0), turns it further about its own x axis by a detour that
// shrinks with the distance left (at most 42 degrees), and moves it forward by speed × frame
// time, never past the target; within 0.5 units it stops for good and logs "到达目标点".
//
//   auto* m = object.AddComponent<Orvane::MoveTest>();
//   m->curGo = Engine::Ref<Engine::GameObject>(&plane);
//   m->targetGo = Engine::Ref<Engine::GameObject>(&goal);     // the approach starts with Start
//
// Both objects are required scene data: without one, Start throws MissingReferenceError. Two
// objects that start at the same place make no detour (rather than divide by a zero distance).
// Saved fields: "curGo", "targetGo", "speed", "rotationAngle", "distanceToTarget", "move".

#include <cstdint>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API MoveTest : public Engine::Script {
 public:
  Engine::Ref<Engine::GameObject> curGo;     // none; the object that moves; scene data
  Engine::Ref<Engine::GameObject> targetGo;  // none; the object to reach; scene data
  float speed = 2;                           // forward speed, world units per second
  int32_t rotationAngle = 60;                // largest detour, degrees, before the ±42 clamp
  float distanceToTarget = 0;                // world units between the two when Start ran
  bool move = true;                          // the approach runs while true; cleared on arrival

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // Measures distanceToTarget and starts the approach (its first step runs at once).
  void Start() override;

 private:
  Engine::Routine Approach();
};

}  // namespace Orvane
