/*
 * Builds a plain reel grid through the ReelBuild templates and saves the builder's settings.
 * Create measures the two templates, then calls back into AddSymbol once per reel with the
 * measured cell height.
 */
#include "launcher/slot/SlotCommonCreator.h"

#include "engine/core/Fields.h"
#include "launcher/slot/ReelBuild.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SlotCommonCreator);

void SlotCommonCreator::Create() {
  // The callback is empty because these reels keep no link to their builder.
  ReelBuild::Create(*this, [](CommonSlotSymbolList&) {});
}

void SlotCommonCreator::AddSymbol(Engine::Ref<CommonSlotSymbolList> reel, float symbolHight) {
  ReelBuild::AddSymbols(*reel, *symbolTemplate, reelItemCount, symbolHight, [](CommonSlotSymbol&) {});
}

void SlotCommonCreator::CopyCurve() {
  const ReelTimings& from = *creator;
  // Assigning through the base reference copies just the ReelTimings part, so a member added to
  // that struct is copied without a change here.
  static_cast<ReelTimings&>(*this) = from;
}

void SlotCommonCreator::Fields(Engine::FieldVisitor& v) {
  v.Field("creator", creator);
  v.Field("symbolTemplate", symbolTemplate);
  v.Field("reelTemplate", reelTemplate);
  v.Field("reelCount", reelCount);
  v.Field("reelItemCount", reelItemCount);
  v.Field("reelWidth", reelWidth);
  v.Field("ReelParent", ReelParent);
  TimingFields(v);
  v.Field("StableToClearTime", StableToClearTime);
  v.Field("ClearToFiLLTime", ClearToFiLLTime);
  v.Field("afterClearSameSymbolInTime", afterClearSameSymbolInTime);
  v.Field("afterClearSameSymbolInCurve", SharedCurveField(afterClearSameSymbolInCurve));
  v.Field("freespinFinishToResultPanel", freespinFinishToResultPanel);
}

}  // namespace Orvane
