#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/loop/Time.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(EventSystem);

// Where an object's local points land on the screen: screen = m · p + t (only x and y are kept),
// composed down from the root canvas in one pass, which gives Canvas::ToScreenRect's rectangles
// without walking up the tree for each corner of each target.
struct EventSystem::Placement {
  float m[2][3];
  float t[2];
  Rect rect;            // the object's rectangle, for its children's anchors
  bool isRect = false;  // the object has a RectTransform
  bool valid = true;    // false under a root canvas without a RectTransform: nothing there is hit

  Rect Bounds(Rect r) const {
    if (m[0][1] == 0 && m[1][0] == 0) {  // axis-aligned: each axis from its own scale
      const float x0 = m[0][0] * r.x, x1 = m[0][0] * (r.x + r.width);
      const float y0 = m[1][1] * r.y, y1 = m[1][1] * (r.y + r.height);
      const float left = t[0] + std::min(x0, x1), bottom = t[1] + std::min(y0, y1);
      return {left, bottom, t[0] + std::max(x0, x1) - left, t[1] + std::max(y0, y1) - bottom};
    }
    auto span = [](float a, float lo, float hi, float& outLo, float& outHi) {
      float p = a * lo, q = a * hi;
      outLo += std::min(p, q);
      outHi += std::max(p, q);
    };
    float x0 = t[0], x1 = t[0], y0 = t[1], y1 = t[1];
    span(m[0][0], r.x, r.x + r.width, x0, x1);
    span(m[0][1], r.y, r.y + r.height, x0, x1);
    span(m[1][0], r.x, r.x + r.width, y0, y1);
    span(m[1][1], r.y, r.y + r.height, y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

namespace {

std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> systems;
  return systems;
}

// What the walk looks for in a component, by its dynamic type. A dynamic_cast per component and
// role would cost more than the rest of the hit test (type names are compared as strings across
// the library's hidden-visibility boundary), so each type is classified once.
enum class Kind { Other, Canvas, Image, Skeleton, RectTransform };

Kind Classify(const Component& c) {
  if (dynamic_cast<const Canvas*>(&c)) return Kind::Canvas;
  if (dynamic_cast<const Image*>(&c)) return Kind::Image;
  if (dynamic_cast<const SkeletonGraphic*>(&c)) return Kind::Skeleton;
  if (dynamic_cast<const RectTransform*>(&c)) return Kind::RectTransform;
  return Kind::Other;
}

// The kinds of the types seen so far, by the address of their type_info: a small table indexed by
// that address's bits, so that a lookup is one or two compares whatever the number of types.
struct KindSlot {
  const std::type_info* type = nullptr;
  Kind kind = Kind::Other;
};
constexpr size_t KindTableSize = 64;  // a power of two, more than the component types of a scene
// At namespace scope: a function's static would cost a guard check on every lookup.
KindSlot kindTable[KindTableSize];
std::vector<KindSlot> kindOverflow;  // types whose probe found the table full

Kind KindOf(const Component& c) {
  using Slot = KindSlot;
  constexpr size_t Size = KindTableSize;
  Slot* table = kindTable;
  std::vector<Slot>& overflow = kindOverflow;
  const std::type_info* type = &typeid(c);
  const size_t start = (reinterpret_cast<uintptr_t>(type) >> 4) & (Size - 1);
  for (size_t probe = 0; probe < Size; ++probe) {
    Slot& slot = table[(start + probe) & (Size - 1)];
    if (slot.type == type) return slot.kind;
    if (!slot.type) {
      slot = {type, Classify(c)};
      return slot.kind;
    }
  }
  for (const Slot& slot : overflow)
    if (slot.type == type) return slot.kind;
  overflow.push_back({type, Classify(c)});
  return overflow.back().kind;
}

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

const PointerEventData& EventSystem::pointer(int button) const {
  return pointers_[std::clamp(button, 0, 2)];
}

void EventSystem::Fields(FieldVisitor& v) { v.Field("dragThreshold", dragThreshold); }

void EventSystem::OnEnable() { Systems().push_back(this); }

void EventSystem::OnDisable() {
  auto& systems = Systems();
  systems.erase(std::remove(systems.begin(), systems.end(), this), systems.end());
  for (int b = 0; b < 3; ++b) {
    presses_[b] = Press{};
    pointers_[b].dragging = false;
    pointers_[b].eligibleForClick = false;
  }
  havePosition_ = false;
}

// ---- hit test

void EventSystem::Walk(GameObject& object, int batch, const Placement* parent) {
  if (!object.activeInHierarchy()) return;
  Transform& transform = object.transform();
  Canvas* canvas = nullptr;
  RectTransform* rt = nullptr;
  // The object's raycast targets in component order; used up before the walk goes down.
  found_.clear();
  for (const std::unique_ptr<Component>& c : object.components()) {
    const Kind kind = KindOf(*c);
    if (c.get() == &transform) {
      if (kind == Kind::RectTransform) rt = static_cast<RectTransform*>(&transform);
    } else if (kind == Kind::Image || kind == Kind::Skeleton) {
      auto* graphic = static_cast<Behaviour*>(c.get());
      const bool target = kind == Kind::Image ? static_cast<Image*>(graphic)->raycastTarget
                                              : static_cast<SkeletonGraphic*>(graphic)->raycastTarget;
      // Whether it is destroyed is asked only of a graphic that is hit: that costs one more
      // memory read per target, the walk's dearest resource.
      if (target && graphic->enabled()) found_.push_back({graphic, kind == Kind::Skeleton});
    } else if (kind == Kind::Canvas && !canvas) {
      auto* found = static_cast<Canvas*>(c.get());
      if (found->enabled() && !found->destroyed()) canvas = found;
    }
  }

  Placement here{};
  const bool rootCanvas = batch < 0 && canvas;
  if (rootCanvas) {
    canvas->Refresh();  // as the renderer does: the root follows the screen first
    const float f = canvas->scaleFactor();
    here.isRect = rt != nullptr;
    here.valid = rt != nullptr;
    here.rect = rt ? rt->rect() : Rect{};
    here.m[0][0] = f, here.m[0][1] = 0, here.m[0][2] = 0;
    here.m[1][0] = 0, here.m[1][1] = f, here.m[1][2] = 0;
    here.t[0] = -here.rect.x * f;
    here.t[1] = -here.rect.y * f;
  } else if (parent) {
    // The object's local placement, as RectTransform::localPosition and rect() compute it, from the
    // parent's rectangle carried down.
    Vector3 position;
    if (rt) {
      const Rect pr = parent->isRect ? parent->rect : Rect{};
      const Vector2 span = rt->anchorMax() - rt->anchorMin();
      const Vector2 size = Vector2::Scale(pr.size(), span) + rt->sizeDelta();
      here.rect = {-rt->pivot().x * size.x, -rt->pivot().y * size.y, size.x, size.y};
      here.isRect = true;
      const Vector2 anchor = rt->anchorMin() + Vector2::Scale(span, rt->pivot());
      const Vector2 p = pr.min() + Vector2::Scale(pr.size(), anchor) + rt->anchoredPosition();
      // Depth reaches the screen only through a parent turned out of the screen's plane.
      const float z = parent->m[0][2] != 0 || parent->m[1][2] != 0 ? rt->localPosition().z : 0.0f;
      position = {p.x, p.y, z};
    } else {
      position = transform.localPosition();
    }
    const Vector3 s = transform.localScale();
    const Quaternion q = transform.localRotation();
    if (q == Quaternion::identity()) {
      // Unrotated, the common case: the columns are the scale's axes, and the products with their
      // zeros (which add nothing) are left out.
      for (int r = 0; r < 2; ++r) {
        here.m[r][0] = parent->m[r][0] * s.x;
        here.m[r][1] = parent->m[r][1] * s.y;
        here.m[r][2] = parent->m[r][2] * s.z;
      }
    } else {
      Vector3 columns[3] = {q * Vector3{s.x, 0, 0}, q * Vector3{0, s.y, 0}, q * Vector3{0, 0, s.z}};
      for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 3; ++j)
          here.m[r][j] = parent->m[r][0] * columns[j].x + parent->m[r][1] * columns[j].y + parent->m[r][2] * columns[j].z;
    }
    for (int r = 0; r < 2; ++r) {
      here.t[r] = position.z == 0
                      ? parent->m[r][0] * position.x + parent->m[r][1] * position.y + parent->t[r]
                      : parent->m[r][0] * position.x + parent->m[r][1] * position.y + parent->m[r][2] * position.z + parent->t[r];
    }
    here.valid = parent->valid;
  }

  if (canvas && (batch < 0 || canvas->overrideSorting)) {
    batch = static_cast<int>(batchOrders_.size());
    batchOrders_.push_back(canvas->sortingOrder);
  }
  const Placement* mine = batch >= 0 ? &here : nullptr;
  if (mine && here.valid && rt && !found_.empty()) {
    ++sequence_;
    if (here.Bounds(here.rect).Contains(probe_)) {
      for (const auto& [graphic, skeleton] : found_) {
        const DrawKey key{batchOrders_[static_cast<size_t>(batch)], static_cast<size_t>(batch), skeleton, sequence_};
        if ((!hit_ || hitKey_ < key) && !graphic->destroyed()) {
          hit_ = &object;
          hitKey_ = key;
        }
      }
    }
  }
  for (Transform* child : transform.children()) Walk(child->gameObject(), batch, mine);
}

GameObject* EventSystem::Raycast(Vector2 screenPoint) {
  probe_ = screenPoint;
  batchOrders_.clear();
  sequence_ = 0;
  hit_ = nullptr;
  for (GameObject* root : Scene::roots()) Walk(*root, -1, nullptr);
  GameObject* hit = hit_;
  hit_ = nullptr;
  return hit;
}

// ---- events

void EventSystem::Update() {
  if (current() != this) return;
  const PointerPosition fed = Input::mousePosition();
  const Vector2 position{fed.x, fed.y};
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
    if (moved.x * moved.x + moved.y * moved.y >= threshold * threshold) {
      data.dragging = true;
      data.eligibleForClick = false;
      Deliver<IBeginDragHandler>(press.drag, data, [](IBeginDragHandler& h, PointerEventData& d) { h.OnBeginDrag(d); });
    }
  }
  if (data.dragging)
    Deliver<IDragHandler>(press.drag, data, [](IDragHandler& h, PointerEventData& d) { h.OnDrag(d); });
}

void EventSystem::Release(int button) {
  PointerEventData& data = pointers_[button];
  Press press = presses_[button];
  presses_[button].active = false;
  GameObject* hit = Raycast(data.position);
  data.pointerCurrentRaycast = hit;
  Deliver<IPointerUpHandler>(press.up, data, [](IPointerUpHandler& h, PointerEventData& d) { h.OnPointerUp(d); });
  if (data.eligibleForClick && press.click && press.click == Ref<GameObject>(FindReceiver<IPointerClickHandler>(hit)))
    Deliver<IPointerClickHandler>(press.click, data, [](IPointerClickHandler& h, PointerEventData& d) { h.OnPointerClick(d); });
  if (data.dragging)
    Deliver<IEndDragHandler>(press.drag, data, [](IEndDragHandler& h, PointerEventData& d) { h.OnEndDrag(d); });
  data.dragging = false;
  data.eligibleForClick = false;
  data.rawPointerPress = nullptr;
  data.pointerPress = nullptr;
  data.pointerDrag = nullptr;
}

}  // namespace Engine
