/*
 * Saves and restores the settings a machine's reels share. Reels copy the numbers in
 * SlotReelConfig::Init, so a number changed here later reaches a reel only when its Init runs
 * again.
 */
#include "launcher/slot/SlotReelMgr.h"

#include "engine/core/Fields.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SlotReelMgr);

void SlotReelMgr::Fields(Engine::FieldVisitor& v) {
  v.Field("reelCount", reelCount);
  v.Field("reelWidth", reelWidth);
  v.Field("symbolHeight", symbolHeight);
  v.Field("symbolWidth", symbolWidth);
  v.Field("playDelay", playDelay);
  v.Field("startCurve", SharedCurveField(startCurve));
  v.Field("loopCurve", SharedCurveField(loopCurve));
  v.Field("wild3Curve", SharedCurveField(wild3Curve));
  v.Field("startSpeed", startSpeed);
  v.Field("loopSpeed", loopSpeed);
  v.Field("endSpeed", endSpeed);
  v.Field("isStop", isStop);
}

}  // namespace Orvane
