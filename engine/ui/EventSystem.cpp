/*
 * Turns the polled mouse state into handler calls, keeping one Press and one PointerEventData for
 * each of three buttons. The system at the front of a shared list of enabled systems does the
 * work: its Update records position and delta, then ProcessButton decides whether to move, release
 * or begin a press. BeginPress looks up the receivers by hit test and stores them in the Press;
 * Move and Release deliver to those stored objects, and only a click looks again at what lies
 * under the pointer. OnDisable clears this state, so a press never carries over into the next
 * enabling.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/loop/Time.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "engine/ui/RaycastTargets.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(EventSystem);

namespace {

// In order of enabling: a system disabled and enabled again goes to the back.
std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> systems;
  return systems;
}

// A component that is not a Behaviour has no enabled state to check, so it counts as long as it is
// not destroyed.
template <class Role>
bool Receives(Component& c) {
  if (c.destroyed() || !dynamic_cast<Role*>(&c)) return false;
  auto* behaviour = dynamic_cast<Behaviour*>(&c);
  return !behaviour || behaviour->isActiveAndEnabled();
}

template <class Role>
bool HasReceiver(const GameObject& object) {
  for (const std::unique_ptr<Component>& c : object.components())
    if (Receives<Role>(*c)) return true;
  return false;
}

// With several roles, the nearest object having any one of them wins: a child with only
// IDragHandler hides a parent's IBeginDragHandler.
template <class... Roles>
GameObject* FindReceiver(GameObject* from) {
  for (Transform* t = from ? &from->transform() : nullptr; t; t = t->parent()) {
    if ((HasReceiver<Roles>(t->gameObject()) || ...)) return &t->gameObject();
  }
  return nullptr;
}

// Calls `call` on every component of `target` that takes `Role`. The receivers are listed first
// and each is checked again before its call, so a handler may destroy or disable the others.
template <class Role, class Call>
void Deliver(const Ref<GameObject>& target, PointerEventData& data, Call call) {
  GameObject* object = target.Get();
  if (!object) return;
  std::vector<Ref<Component>> receivers;
  for (const std::unique_ptr<Component>& c : object->components())
    if (Receives<Role>(*c)) receivers.emplace_back(c.get());
  for (const Ref<Component>& receiver : receivers) {
    Component* c = receiver.Get();
    if (!c || !Receives<Role>(*c)) continue;
    // Use() called by one receiver is therefore not seen by the next one on the same object.
    data.ResetUsed();
    try {
      call(*dynamic_cast<Role*>(c), data);
    } catch (const std::exception& e) {
      Log::Exception(e, "pointer event");
    }
  }
}

}  // namespace

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().front(); }

// Out-of-range buttons are clamped: -1 reads the left record, 7 the middle one.
const PointerEventData& EventSystem::pointer(int button) const {
  return pointers_[std::clamp(button, 0, 2)];
}

void EventSystem::Fields(FieldVisitor& v) { v.Field("dragThreshold", dragThreshold); }

void EventSystem::OnEnable() { Systems().push_back(this); }

void EventSystem::OnDisable() {
  auto& systems = Systems();
  systems.erase(std::remove(systems.begin(), systems.end(), this), systems.end());
  for (int b = 0; b < 3; ++b) {
    // This also forgets lastPressed, so the next press counts as a first click.
    presses_[b] = Press{};
    pointers_[b].dragging = false;
    pointers_[b].eligibleForClick = false;
  }
  havePosition_ = false;
}

// ---- hit test

GameObject* EventSystem::Raycast(Vector2 screenPoint) { return RaycastTargets::Raycast(screenPoint); }

// ---- events

void EventSystem::Update() {
  if (current() != this) return;
  const PointerPosition fed = Input::mousePosition();
  const Vector2 position{fed.x, fed.y};
  // The first frame after enabling has no earlier position, so its delta is zero rather than a
  // jump.
  const Vector2 delta = havePosition_ ? position - lastPosition_ : Vector2::zero();
  lastPosition_ = position;
  havePosition_ = true;
  for (int b = 0; b < 3; ++b) ProcessButton(b, position, delta);
}

void EventSystem::ProcessButton(int button, Vector2 position, Vector2 delta) {
  PointerEventData& data = pointers_[button];
  data.button = static_cast<PointerEventData::InputButton>(button);
  data.pointerId = -1 - button;
  data.position = position;
  data.delta = delta;
  const bool down = Input::GetMouseButtonDown(button);
  const bool up = Input::GetMouseButtonUp(button);
  const bool held = Input::GetMouseButton(button);
  // The move first: a pointer that moved and was released within one frame moved while pressed.
  if (presses_[button].active) Move(button);
  // Testing !held as well ends a press whose up edge was not seen.
  if (presses_[button].active && (up || !held)) Release(button);
  if (down) {
    BeginPress(button);
    if (!held) Release(button);  // pressed and released within the frame
  }
}

void EventSystem::BeginPress(int button) {
  PointerEventData& data = pointers_[button];
  Press& press = presses_[button];
  if (press.active) Release(button);
  GameObject* hit = Raycast(data.position);
  press.active = true;
  press.down = FindReceiver<IPointerDownHandler>(hit);
  press.up = FindReceiver<IPointerUpHandler>(hit);
  press.click = FindReceiver<IPointerClickHandler>(hit);
  press.drag = FindReceiver<IBeginDragHandler, IDragHandler, IEndDragHandler>(hit);

  data.pressPosition = data.position;
  data.pointerCurrentRaycast = hit;
  data.rawPointerPress = hit;
  data.pointerPress = press.down ? press.down : (press.up ? press.up : press.click);
  data.pointerDrag = press.drag;
  data.dragging = false;
  data.eligibleForClick = true;
  const double now = Time::timeAsDouble();
  // lastPressed outlives Release, which clears pointerPress. Presses on one object at 1.0, 1.2 and
  // 1.4 s count 1, 2, 3; another at 1.8 s starts again at 1.
  const bool again = data.pointerPress && press.lastPressed == data.pointerPress && now - data.clickTime < MultiClickSeconds;
  data.clickCount = again ? data.clickCount + 1 : 1;
  data.clickTime = now;
  press.lastPressed = data.pointerPress;

  Deliver<IPointerDownHandler>(press.down, data, [](IPointerDownHandler& h, PointerEventData& d) { h.OnPointerDown(d); });
}

void EventSystem::Move(int button) {
  PointerEventData& data = pointers_[button];
  const Press& press = presses_[button];
  if (data.delta == Vector2::zero()) return;
  if (!data.dragging && press.drag) {
    const float threshold = static_cast<float>(dragThreshold);
    const Vector2 moved = data.position - data.pressPosition;
    // Squared lengths are compared: with a threshold of 10, a move of (6, 8) gives 100 >= 100 and
    // begins the drag.
    if (moved.x * moved.x + moved.y * moved.y >= threshold * threshold) {
      data.dragging = true;
      data.eligibleForClick = false;
      Deliver<IBeginDragHandler>(press.drag, data, [](IBeginDragHandler& h, PointerEventData& d) { h.OnBeginDrag(d); });
    }
  }
  // Tested afresh because begin-drag may just have set it. This first drag's delta is the current
  // frame's movement only, not the distance from pressPosition.
  if (data.dragging)
    Deliver<IDragHandler>(press.drag, data, [](IDragHandler& h, PointerEventData& d) { h.OnDrag(d); });
}

void EventSystem::Release(int button) {
  PointerEventData& data = pointers_[button];
  // A copy, with the press marked inactive before any handler runs, so the receivers stay known
  // even if a handler causes presses_ to be reset.
  Press press = presses_[button];
  presses_[button].active = false;
  GameObject* hit = Raycast(data.position);
  data.pointerCurrentRaycast = hit;
  Deliver<IPointerUpHandler>(press.up, data, [](IPointerUpHandler& h, PointerEventData& d) { h.OnPointerUp(d); });
  // Pressing one child of a button and releasing over another still clicks, as both lead up to the
  // same receiver.
  if (data.eligibleForClick && press.click && press.click == Ref<GameObject>(FindReceiver<IPointerClickHandler>(hit)))
    Deliver<IPointerClickHandler>(press.click, data, [](IPointerClickHandler& h, PointerEventData& d) { h.OnPointerClick(d); });
  if (data.dragging)
    Deliver<IEndDragHandler>(press.drag, data, [](IEndDragHandler& h, PointerEventData& d) { h.OnEndDrag(d); });
  // Cleared only after the deliveries, so the up, click and end-drag handlers can still read these
  // fields; clickCount and clickTime stay for the next press.
  data.dragging = false;
  data.eligibleForClick = false;
  data.rawPointerPress = nullptr;
  data.pointerPress = nullptr;
  data.pointerDrag = nullptr;
}

}  // namespace Engine
