/*
 * Steers one object to another from a coroutine that takes one step per frame. Start must measure
 * the opening distance before the coroutine begins, because every detour is scaled by it. Clearing
 * move ends the loop at its next check, and nothing here restarts it.
 */
#include "launcher/widgets/MoveTest.h"

#include <algorithm>

#include "engine/core/Fields.h"
#include "engine/core/Math.h"
#include "engine/core/Transform.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(MoveTest);

namespace {
constexpr float MaxDetour = 42;      // degrees
constexpr float ArrivalDistance = 0.5f;
}  // namespace

void MoveTest::Fields(Engine::FieldVisitor& v) {
  v.Field("curGo", curGo);
  v.Field("targetGo", targetGo);
  v.Field("speed", speed);
  v.Field("rotationAngle", rotationAngle);
  v.Field("distanceToTarget", distanceToTarget);
  v.Field("move", move);
}

void MoveTest::Start() {
  distanceToTarget = Engine::Vector3::Distance(curGo->transform().position(), targetGo->transform().position());
  StartCoroutine(Approach());
}

Engine::Routine MoveTest::Approach() {
  while (move) {
    Engine::Transform& cur = curGo->transform();
    const Engine::Vector3 target = targetGo->transform().position();
    const Engine::Vector3 p{target.x, target.y, 0};
    // Aiming afresh each frame discards the previous frame's detour, so the turns below don't add
    // up.
    cur.LookAt(p);
    const float f =
        distanceToTarget > 0 ? std::min(1.0f, Engine::Vector3::Distance(cur.position(), p) / distanceToTarget) : 0.0f;
    // With a start distance of 10 and angle 60, 5 units left give f = 0.5 and a turn of -30
    // degrees; at the start f = 1 would give -60, held to -42.
    cur.Rotate(Engine::Vector3::right(), std::clamp(-(f * static_cast<float>(rotationAngle)), -MaxDetour, MaxDetour));
    const float d = Engine::Vector3::Distance(cur.position(), target);
    // The arrival frame still takes its last step below; the loop ends when it resumes next frame.
    if (d < ArrivalDistance) {
      move = false;
      Engine::Log::Info("到达目标点");
    }
    cur.position(cur.position() + cur.forward() * std::min(speed * Engine::Time::deltaTime(), d));
    co_await Engine::NextFrame{};
  }
}

}  // namespace Orvane
