#pragma once
// EventSystem: turns the Input pointer into pointer and drag events for UI objects. Put one on a
// scene object (the first enabled one is current(); others stay idle). Its Update processes the
// frame's input once, so behaviours that update before it see the previous frame's events
// delivered and those after it this frame's; make it early when that matters.
//
// Hit test: every enabled Image and SkeletonGraphic with `raycastTarget` on an active object under
// a canvas, inside its RectTransform's rectangle on the screen (the rectangle Canvas::ToScreenRect
// gives), top-most first in the renderer's drawing order (SoftwareRenderer.h): canvases by
// sortingOrder, later canvases of equal order on top; within a canvas skeletal graphics over
// images, later in hierarchy order on top. Texts are not raycast targets. The targets are kept
// placed between hit tests and follow the scene's changes (RaycastTargets.h).
//
// Delivery: an event goes to the nearest object, from the hit object up its parents, that has an
// enabled component receiving it (every such component on that object gets it, in component
// order). Per button (left, right, middle), in each frame:
//   1. while pressed, when the pointer moved: once it is `dragThreshold` pixels or more from the
//      press position, begin-drag goes to the drag object (the nearest one from the object hit at
//      the press that receives begin-drag, drag or end-drag), then drag, in that frame and on
//      every move after;
//   2. on release: up to the up receiver found at the press (wherever the pointer is now); click
//      to the click receiver found at the press when no drag began and the object hit at the
//      release has the same click receiver; end-drag to the drag object when a drag began;
//   3. on press: down to the down receiver of the object under the pointer.
// Nothing is delivered to an object destroyed in the meantime. Disabling the event system drops
// the presses in progress without events.
// A press and release fed for the same frame make a click in that frame.

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/platform/Export.h"

namespace Engine {

class Canvas;
class RectTransform;
class Transform;

// One pointer's event, passed to every handler. Written by the event system.
class ORVANE_API PointerEventData {
 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };

  Vector2 position;               // screen pixels (lower-left origin, y up), now
  Vector2 delta;                  // movement since the previous frame, pixels
  Vector2 pressPosition;          // where the current press went down
  InputButton button = InputButton::Left;
  int pointerId = -1;             // mouse: -1 left, -2 right, -3 middle
  int clickCount = 0;             // presses on the same object, each within 0.3 s of the one before
  double clickTime = 0;           // Time::timeAsDouble() of the last press
  bool dragging = false;          // a drag has begun and not ended
  bool eligibleForClick = false;  // pressed, and no drag has begun
  Ref<GameObject> pointerCurrentRaycast;  // the object hit by the last hit test (press or release)
  Ref<GameObject> rawPointerPress;        // the object hit at the press
  Ref<GameObject> pointerPress;           // receiver of down at the press (else of up, else of click)
  Ref<GameObject> pointerDrag;            // the drag object: receiver of begin-drag, drag, end-drag

  // Marks the event as dealt with; handlers may read it. Cleared before each delivery.
  void Use() { used_ = true; }
  bool used() const { return used_; }
  void ResetUsed() { used_ = false; }

 private:
  bool used_ = false;
};

// The receiver roles. A component takes one by deriving from it.
class ORVANE_API IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& eventData) = 0;
};
class ORVANE_API IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& eventData) = 0;
};
class ORVANE_API IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& eventData) = 0;
};
class ORVANE_API IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};
class ORVANE_API IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& eventData) = 0;
};
class ORVANE_API IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& eventData) = 0;
};

class ORVANE_API EventSystem : public Behaviour {
 public:
  static constexpr double MultiClickSeconds = 0.3;  // presses closer than this count as one more click

  int32_t dragThreshold = 10;  // pixels from the press position before a drag begins; scene data

  // The first enabled event system, or nullptr.
  static EventSystem* current();

  // The top-most raycast target's object at `screenPoint`, or nullptr.
  GameObject* Raycast(Vector2 screenPoint);

  // The pointer record of a button (0 left, 1 right, 2 middle), as the last event left it.
  const PointerEventData& pointer(int button) const;

  void Fields(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  // Per button: where the current press sends its events.
  struct Press {
    bool active = false;
    Ref<GameObject> down, up, click, drag;
    Ref<GameObject> lastPressed;  // for clickCount
  };
  void ProcessButton(int button, Vector2 position, Vector2 delta);
  void BeginPress(int button);
  void Release(int button);
  void Move(int button);

  PointerEventData pointers_[3];
  Press presses_[3];
  bool havePosition_ = false;
  Vector2 lastPosition_;
};

}  // namespace Engine
