/*
 * Registers TextLabel as a component; layout and fields come from TextGraphic.
 */
#include "engine/ui/TextLabel.h"

#include "engine/core/Fields.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(TextLabel);

}  // namespace Engine
