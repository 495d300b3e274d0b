/*
 * Copies the object's instance id once in Awake, and GetID returns that copy.
 */
#include "launcher/widgets/PokerGroupItem.h"

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(PokerGroupItem);

void PokerGroupItem::Awake() { pokerGroupItemId = gameObject().GetInstanceID(); }

}  // namespace Orvane
