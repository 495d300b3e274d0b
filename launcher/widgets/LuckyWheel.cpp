#include "launcher/widgets/LuckyWheel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/core/Fields.h"
#include "engine/core/Math.h"
#include "engine/loop/Time.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(LuckyWheel);
ORVANE_INVOKABLE(LuckyWheel, SwitchStopReady);

namespace {

// The wheel's own back axis: a positive turn about it is clockwise on screen.
constexpr Engine::Vector3 BackAxis{0, 0, -1};

void RequireFinite(float angle) {
  if (!std::isfinite(angle)) throw std::invalid_argument("LuckyWheel: the end angle must be a finite number");
}

}  // namespace

void LuckyWheel::Fields(Engine::FieldVisitor& v) { v.Field("node", node); }

void LuckyWheel::Init(int32_t velocity, int32_t noneVelocity, float accelerateTime, float minTime) {
  _velocity = velocity;
  _noneVelocity = noneVelocity;
  _accelerateTime = accelerateTime;
  _minTime = minTime;
}

void LuckyWheel::SwitchStart(float endAngle, std::function<void()> onFinish) {
  // Refused before anything changes, so a bad angle leaves the running spin as it was.
  RequireFinite(endAngle);
  _state = State::Start;
  _time = 0;
  EndAngle(endAngle);
  _onFinish = std::move(onFinish);
  CancelInvoke();
  Invoke("SwitchStopReady", _minTime);
}

void LuckyWheel::SwitchStopReady() { _state = State::StopReady; }

void LuckyWheel::SwitchStop() {
  _state = State::Stop;
  CancelInvoke();
  _time = 0;
  node->rotation(Engine::Quaternion::Euler(0, 0, _endAngle));
  Finish();
}

void LuckyWheel::SwitchNone() { _state = State::None; }

void LuckyWheel::EndAngle(float value) {
  RequireFinite(value);
  _endAngle = -720.0f - std::fmod(std::fabs(value), 360.0f);
}

float LuckyWheel::GetCurClockwiseAngle() const {
  const float e = node->eulerAngles().z;
  // + 0 turns the remainder's -0 (for e = 0) into 0.
  return std::fmod(-(360.0f - e), 360.0f) + 0.0f;
}

void LuckyWheel::FixedUpdate() {
  const float dt = Engine::Time::fixedDeltaTime();
  switch (_state) {
    case State::Stop:
      return;
    case State::None:
      node->Rotate(BackAxis, static_cast<float>(_noneVelocity) * dt);
      return;
    case State::Start:
    case State::StopReady:
    case State::End:
      break;
  }

  _time += dt;
  if (_state == State::End) {
    _tmpAngle = Engine::Mathf::Lerp(_tmpAngle, _endAngle, std::min(2.0f * dt, 1.0f));
    node->rotation(Engine::Quaternion::Euler(0, 0, _tmpAngle));
    if (std::fabs(_tmpAngle - _endAngle) <= 1.0f) {
      _state = State::Stop;
      Finish();
    }
  } else {
    // _accelerateTime of 0 gives +inf (or NaN at _time 0, which never happens here): full speed.
    _factor = std::min(_time / _accelerateTime, 1.0f);
    node->Rotate(BackAxis, static_cast<float>(_velocity) * _factor * dt);
  }
  if (_state == State::StopReady && _time > _minTime) {
    _state = State::End;
    _tmpAngle = GetCurClockwiseAngle();
  }
}

void LuckyWheel::Finish() {
  if (!_onFinish) return;
  // Run a copy: a callback that starts a new spin replaces _onFinish while it is running.
  std::function<void()> callback = _onFinish;
  callback();
  _onFinish = nullptr;
}

}  // namespace Orvane
