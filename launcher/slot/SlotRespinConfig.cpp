/*
 * Saves and restores three respin curves, each written as null when unset and read back as a new
 * object.
 */
#include "launcher/slot/SlotRespinConfig.h"

#include "engine/core/Fields.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SlotRespinConfig);

void SlotRespinConfig::Fields(Engine::FieldVisitor& v) {
  v.Field("startCurve", SharedCurveField(startCurve));
  v.Field("loopCurve", SharedCurveField(loopCurve));
  v.Field("endCurve", SharedCurveField(endCurve));
}

}  // namespace Orvane
