#pragma once
// UIDragHandler: hands the event system's pointer and drag notifications for one UI object to
// six callbacks that the game code assigns, and gives the object a numeric identity.
//
//   handler->OnBeginDragAction = [](Engine::PointerEventData& e) { ... };
//   handler->OnPointerClickAction = {};   // unassigned: that notification does nothing
//
// Each notification calls its callback once with the event system's record, unchanged, and does
// nothing else: it keeps no state, does not mark the event as used and moves nothing. What a
// press, click or drag means is up to the callbacks. The callbacks may be replaced at any time,
// from inside a callback too. Main thread only.

#include <cstdint>
#include <functional>

#include "engine/core/Math.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/EventSystem.h"

namespace Orvane {

class ORVANE_API UIDragHandler : public Engine::Script,
                                 public Engine::IBeginDragHandler,
                                 public Engine::IDragHandler,
                                 public Engine::IEndDragHandler,
                                 public Engine::IPointerUpHandler,
                                 public Engine::IPointerDownHandler,
                                 public Engine::IPointerClickHandler {
 public:
  using Action = std::function<void(Engine::PointerEventData&)>;

  // Assigned by the game code at any time; empty = the notification does nothing.
  Action OnPointerDownAction;   // a pointer went down on the object
  Action OnPointerClickAction;  // a press and release on the object made a click
  Action OnPointerUpAction;     // a pointer pressed on the object went up
  Action OnBeginDragAction;     // a drag of the object began
  Action OnDragAction;          // the pointer moved during the drag (every move)
  Action OnEndDragAction;       // the drag ended

  // The event system's entry points; each forwards to its callback.
  void OnBeginDrag(Engine::PointerEventData& eventData) override;
  void OnDrag(Engine::PointerEventData& eventData) override;
  void OnEndDrag(Engine::PointerEventData& eventData) override;
  void OnPointerUp(Engine::PointerEventData& eventData) override;
  void OnPointerDown(Engine::PointerEventData& eventData) override;
  void OnPointerClick(Engine::PointerEventData& eventData) override;

  // The instance id of the scene object, as it was when the component was created; 0 before.
  int32_t GetID() const { return instanceId; }

  // Component-wise v1 + v2 and v1 - v2 (helpers for the game code's drag arithmetic).
  static Engine::Vector3 Add(Engine::Vector3 v1, Engine::Vector3 v2);
  static Engine::Vector3 Sub(Engine::Vector3 v1, Engine::Vector3 v2);

 protected:
  // Creation: takes the object's instance id.
  void Awake() override;

 private:
  int32_t instanceId = 0;  // the scene object's instance id; set once at creation
};

}  // namespace Orvane
