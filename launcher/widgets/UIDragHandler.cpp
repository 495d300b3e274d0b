/*
 * Forwards six pointer and drag notifications to replaceable callbacks, all through Raise. The
 * handlers hold no logic of their own, so a change to how callbacks are called belongs in Raise.
 * Awake separately stores the object's id for GetID.
 */
#include "launcher/widgets/UIDragHandler.h"

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"

namespace Orvane {

using Engine::PointerEventData;
using Engine::Vector3;

ORVANE_REGISTER_COMPONENT(UIDragHandler);

namespace {
// Copies the callback before the call, so a callback that replaces itself runs to its end.
void Raise(const UIDragHandler::Action& action, PointerEventData& eventData) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!action) return;
  // The copy includes captured values, so what a mutable lambda changes in its own captures is
  // lost after the call; lasting state must be captured by reference or pointer.
  UIDragHandler::Action call = action;
  call(eventData);
}
}  // namespace

void UIDragHandler::OnBeginDrag(PointerEventData& eventData) { Raise(OnBeginDragAction, eventData); }
void UIDragHandler::OnDrag(PointerEventData& eventData) { Raise(OnDragAction, eventData); }
void UIDragHandler::OnEndDrag(PointerEventData& eventData) { Raise(OnEndDragAction, eventData); }
void UIDragHandler::OnPointerUp(PointerEventData& eventData) { Raise(OnPointerUpAction, eventData); }
void UIDragHandler::OnPointerDown(PointerEventData& eventData) { Raise(OnPointerDownAction, eventData); }
void UIDragHandler::OnPointerClick(PointerEventData& eventData) { Raise(OnPointerClickAction, eventData); }

Vector3 UIDragHandler::Add(Vector3 v1, Vector3 v2) { return {v1.x + v2.x, v1.y + v2.y, v1.z + v2.z}; }
Vector3 UIDragHandler::Sub(Vector3 v1, Vector3 v2) { return {v1.x - v2.x, v1.y - v2.y, v1.z - v2.z}; }

void UIDragHandler::Awake() { instanceId = gameObject().GetInstanceID(); }

}  // namespace Orvane
