/*
 * Builds the reels and symbols of a machine by delegating to ReelBuild and supplying callbacks
 * that tie the results to this creator. Create hands over the whole component, while AddSymbol
 * hands over one reel with the template, count and spacing.
 */
#include "launcher/slot/VantorReelCreator.h"

#include "engine/core/Fields.h"
#include "launcher/slot/ReelBuild.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(VantorReelCreator);

void VantorReelCreator::Create() {
  // Setting creator on the reel is enough for its symbols too, since VantorReel::Start copies it
  // to the list.
  ReelBuild::Create(*this, [this](VantorReel& reel) { reel.creator = this; });
}

void VantorReelCreator::AddSymbol(Engine::Ref<VantorReel> reel, float symbolHight) {
  // The reel and the template are both dereferenced before the call, so both must be set; the
  // count comes from reelItemCount.
  ReelBuild::AddSymbols(*reel, *symbolTemplate, reelItemCount, symbolHight,
                        [this](VantorSymbol& symbol) { symbol.creator = this; });
}

void VantorReelCreator::Fields(Engine::FieldVisitor& v) {
  v.Field("symbolTemplate", symbolTemplate);
  v.Field("reelTemplate", reelTemplate);
  v.Field("reelCount", reelCount);
  v.Field("reelItemCount", reelItemCount);
  v.Field("reelWidth", reelWidth);
  v.Field("ReelParent", ReelParent);
  v.Field("reelTimeInterval", reelTimeInterval);
  v.Field("reelDisappearTimeInterval", reelDisappearTimeInterval);
  v.Field("waitDisappearReelTime", waitDisappearReelTime);
  v.Field("waitFastDisappearReelTime", waitFastDisappearReelTime);
  v.Field("showSymbolTimeInterval", showSymbolTimeInterval);
  v.Field("disappearSymbolTimeInterval", disappearSymbolTimeInterval);
  v.Field("showTimeLength", showTimeLength);
  v.Field("showCurve", SharedCurveField(showCurve));
  v.Field("disappearTimeLength", disappearTimeLength);
  v.Field("disappearCurve", SharedCurveField(disappearCurve));
  v.Field("showFastTimeLength", showFastTimeLength);
  v.Field("showwFastCurve", SharedCurveField(showwFastCurve));
  v.Field("disappearFastTimeLength", disappearFastTimeLength);
  v.Field("disappearFastCurve", SharedCurveField(disappearFastCurve));
  v.Field("waitForBoomEffect", waitForBoomEffect);
  v.Field("showBoomEffectTimeLength", showBoomEffectTimeLength);
  v.Field("reelStopWaitShowPaytable", reelStopWaitShowPaytable);
}

}  // namespace Orvane
