#include "launcher/widgets/FlyTool.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/anim/Random.h"
#include "engine/core/Fields.h"

namespace Orvane {

using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;

ORVANE_REGISTER_COMPONENT(FlyTool);

// What one flight's tween and its completion share.
struct FlyTool::Flight {
  Ref<Transform> self{};       // the object that flies
  bool local = false;          // positions are local (FlyLocalPos) rather than world
  Vector3 point{};             // where the completion snaps to, unless it follows the target
  bool followsTarget = false;  // FlyTF: the completion snaps to where `target` is then
  Ref<Transform> target{};
  Vector3 targetSeen{};        // where `target` was last seen, for when it is gone by then
  std::function<void()> oncomplate{};

  Vector3 Read() const { return local ? self->localPosition() : self->position(); }
  void Write(Vector3 p) const {
    if (!self) return;
    if (local) self->localPosition(p);
    else self->position(p);
  }
  void SeeTarget() {
    if (target) targetSeen = target->position();
  }
  // The arrival: snap to the completion point, then the caller's callback.
  void Complete() {
    SeeTarget();
    Write(followsTarget ? targetSeen : point);
    if (oncomplate) oncomplate();
  }
};

void FlyTool::Fields(Engine::FieldVisitor& v) { v.Field("ease", ease); }

void FlyTool::OnDisable() { CancelFly(); }

void FlyTool::CheckTime(float time) {
  if (!std::isfinite(time)) throw std::invalid_argument("FlyTool: the flight time is not a finite number");
}

void FlyTool::FlyPos(Vector3 startPos, Vector3 tarPos, float time, std::function<void()> oncomplate) {
  CheckTime(time);
  transform().position(startPos);
  Fly(tarPos, time, Flight{.self = transform(), .point = tarPos, .oncomplate = std::move(oncomplate)});
}

void FlyTool::FlyLocalPos(Vector3 startPos, Vector3 tarPos, float time, std::function<void()> oncomplate) {
  CheckTime(time);
  transform().localPosition(startPos);
  Fly(tarPos, time,
      Flight{.self = transform(), .local = true, .point = tarPos, .oncomplate = std::move(oncomplate)});
}

void FlyTool::FlyTF(Ref<Transform> start, Ref<Transform> tar, float time, std::function<void()> oncomplate) {
  if (!start || !tar) throw std::invalid_argument("FlyTool: FlyTF needs a start and a target transform");
  CheckTime(time);
  const Vector3 end = tar->position();
  transform().position(start->position());
  Fly(end, time,
      Flight{.self = transform(), .followsTarget = true, .target = tar, .targetSeen = end,
             .oncomplate = std::move(oncomplate)});
}

void FlyTool::FlyTFRandom(Ref<Transform> start, Ref<Transform> tar, float time, std::function<void()> oncomplate) {
  if (!start || !tar) throw std::invalid_argument("FlyTool: FlyTFRandom needs a start and a target transform");
  CheckTime(time);
  // Up and to the right of the target, never below or left of it; x is drawn first.
  const float dx = Engine::Random::Range(0.0f, 370.0f) / 100.0f;
  const float dy = Engine::Random::Range(0.0f, 480.0f) / 100.0f;
  const Vector3 end = tar->position() + Vector3{dx, dy, 0};
  transform().position(start->position());
  Fly(end, time, Flight{.self = transform(), .point = end, .oncomplate = std::move(oncomplate)});
}

void FlyTool::Fly(Vector3 endPos, float time, Flight made) {
  auto f = std::make_shared<Flight>(std::move(made));
  // The tween reads its start when it first advances (an earlier flight still under way may have
  // moved the object by then) and targets the transform, so it ends silently with it.
  tween = Engine::Tween::To<Vector3>(
              f->self, [f] { return f->Read(); },
              [f](Vector3 p) {
                f->SeeTarget();
                f->Write(p);
              },
              endPos, time)
              .OnComplete([f] { f->Complete(); })
              .SetEase(ease);
  flight = std::move(f);
}

void FlyTool::CancelFly() {
  if (!tween) return;
  tween.Kill();
  tween = {};
  flight.reset();
}

void FlyTool::CompleteFly() {
  Engine::Tween held = std::exchange(tween, {});
  std::shared_ptr<Flight> heldFlight = std::exchange(flight, nullptr);
  if (!held) return;
  const bool underWay = held.IsActive();
  // Stopped before its completion runs, so the completion runs once, and a new flight that
  // `oncomplate` starts on this tool is the one the tool then holds.
  held.Kill();
  if (underWay) heldFlight->Complete();
}

}  // namespace Orvane
