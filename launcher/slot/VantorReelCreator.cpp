/*
 * Builds the themed reel grid with the same ReelBuild steps as the plain builder, but passes
 * callbacks that point each reel and symbol back here.
 */
#include "launcher/slot/VantorReelCreator.h"

#include "engine/core/Fields.h"
#include "launcher/slot/ReelBuild.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(VantorReelCreator);

void VantorReelCreator::Create() {
  // The link is set before AddSymbol fills the reel.
  ReelBuild::Create(*this, [this](VantorReel& reel) { reel.creator = this; });
}

void VantorReelCreator::AddSymbol(Engine::Ref<VantorReel> reel, float symbolHight) {
  // Each symbol gets its link before it is parented, activated and added to the reel's list.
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
  TimingFields(v);
}

}  // namespace Orvane
