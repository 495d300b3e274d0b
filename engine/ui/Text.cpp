/*
 * Registers Text as a component; layout and fields come from TextGraphic.
 */
#include "engine/ui/Text.h"

#include "engine/core/Fields.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(Text);

}  // namespace Engine
