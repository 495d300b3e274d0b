/*
 * Builds a grid of reels by cloning two scene templates, and carries the animation timings for it.
 * Create hands the work to ReelBuild, which measures the templates and calls back into AddSymbol
 * once per cloned reel. CopyCurve is independent of the building and can run before or after it.
 */
#include "launcher/slot/SlotCommonCreator.h"

#include "engine/core/Fields.h"
#include "launcher/slot/ReelBuild.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SlotCommonCreator);

void SlotCommonCreator::Create() {
  // The empty callback means reel clones get no extra setup here. With a template 200 wide and
  // reelCount 3, the reels land at x 0, 200 and 400.
  ReelBuild::Create(*this, [](CommonSlotSymbolList&) {});
}

void SlotCommonCreator::AddSymbol(Engine::Ref<CommonSlotSymbolList> reel, float symbolHight) {
  // With reelItemCount 3 and symbolHight 100, the clones sit at y 0, 100 and 200; a count of zero
  // or less adds none. Clones are appended to the reel's list, so a second call on the same reel
  // overlays another set on the same positions.
  ReelBuild::AddSymbols(*reel, *symbolTemplate, reelItemCount, symbolHight, [](CommonSlotSymbol&) {});
}

void SlotCommonCreator::CopyCurve() {
  // Dereferenced ahead of the first assignment, so a missing creator cannot leave half of the
  // values copied.
  const VantorReelCreator& from = *creator;
  // The curve assignments copy pointers: editing a curve's keys through one builder also changes
  // the other.
  showCurve = from.showCurve;
  disappearCurve = from.disappearCurve;
  showwFastCurve = from.showwFastCurve;
  disappearFastCurve = from.disappearFastCurve;
  reelTimeInterval = from.reelTimeInterval;
  reelDisappearTimeInterval = from.reelDisappearTimeInterval;
  waitDisappearReelTime = from.waitDisappearReelTime;
  waitFastDisappearReelTime = from.waitFastDisappearReelTime;
  showSymbolTimeInterval = from.showSymbolTimeInterval;
  disappearSymbolTimeInterval = from.disappearSymbolTimeInterval;
  showTimeLength = from.showTimeLength;
  disappearTimeLength = from.disappearTimeLength;
  showFastTimeLength = from.showFastTimeLength;
  disappearFastTimeLength = from.disappearFastTimeLength;
  waitForBoomEffect = from.waitForBoomEffect;
  showBoomEffectTimeLength = from.showBoomEffectTimeLength;
  reelStopWaitShowPaytable = from.reelStopWaitShowPaytable;
}

void SlotCommonCreator::Fields(Engine::FieldVisitor& v) {
  v.Field("creator", creator);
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
  // Reading a curve back makes a new object, so the sharing set up by CopyCurve does not carry
  // over to a clone of this builder.
  v.Field("showCurve", SharedCurveField(showCurve));
  v.Field("disappearTimeLength", disappearTimeLength);
  v.Field("disappearCurve", SharedCurveField(disappearCurve));
  v.Field("showFastTimeLength", showFastTimeLength);
  v.Field("showwFastCurve", SharedCurveField(showwFastCurve));
  v.Field("disappearFastTimeLength", disappearFastTimeLength);
  v.Field("disappearFastCurve", SharedCurveField(disappearFastCurve));
  v.Field("StableToClearTime", StableToClearTime);
  v.Field("ClearToFiLLTime", ClearToFiLLTime);
  v.Field("afterClearSameSymbolInTime", afterClearSameSymbolInTime);
  v.Field("afterClearSameSymbolInCurve", SharedCurveField(afterClearSameSymbolInCurve));
  v.Field("freespinFinishToResultPanel", freespinFinishToResultPanel);
  v.Field("waitForBoomEffect", waitForBoomEffect);
  v.Field("showBoomEffectTimeLength", showBoomEffectTimeLength);
  v.Field("reelStopWaitShowPaytable", reelStopWaitShowPaytable);
}

}  // namespace Orvane
