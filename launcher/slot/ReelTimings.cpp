/*
 * Lists the shared timing values and curves as saved fields, which both builders include by
 * calling TimingFields from their own Fields. Numbers are handed to the visitor directly, while
 * curves go through SharedCurveField, which supplies a reader and a writer for the pointer.
 */
#include "launcher/slot/ReelTimings.h"

#include "engine/core/Fields.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

void ReelTimings::TimingFields(Engine::FieldVisitor& v) {
  v.Field("reelTimeInterval", reelTimeInterval);
  v.Field("reelDisappearTimeInterval", reelDisappearTimeInterval);
  v.Field("waitDisappearReelTime", waitDisappearReelTime);
  v.Field("waitFastDisappearReelTime", waitFastDisappearReelTime);
  v.Field("showSymbolTimeInterval", showSymbolTimeInterval);
  v.Field("disappearSymbolTimeInterval", disappearSymbolTimeInterval);
  v.Field("showTimeLength", showTimeLength);
  // On reading, null clears the curve, and JSON that does not parse as a curve leaves the present
  // one in place.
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
