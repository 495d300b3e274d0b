#pragma once
// SlotCommonCreator: builds a machine's reels from a CommonSlotSymbolList and a CommonSlotSymbol
// template in the scene, and holds the timing values and curves of the reel animation, which the
// game code plays. CopyCurve takes those values from a themed builder (`creator`). Nothing runs
// by itself: the game code calls Create and CopyCurve.
//
//   builder->CopyCurve();   // the themed machine's timings and curves (shared, not copied)
//   builder->Create();      // Reel_1 … Reel_<reelCount> under ReelParent, Symbol_1 … in each
//
// Each Create builds a fresh set beside the earlier ones. Times are in seconds. Main thread only.

#include <cstdint>
#include <memory>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/slot/CommonSlotSymbol.h"
#include "launcher/slot/CommonSlotSymbolList.h"
#include "launcher/slot/ReelTimings.h"
#include "launcher/slot/VantorReelCreator.h"

namespace Orvane {

// The 17 timing values and curves both builders have are its ReelTimings.
class ORVANE_API SlotCommonCreator : public Engine::Script, public ReelTimings {
 public:
  Engine::Ref<VantorReelCreator> creator;          // where CopyCurve takes its values from
  Engine::Ref<CommonSlotSymbol> symbolTemplate;    // cloned into every cell; its height is the cell height
  Engine::Ref<CommonSlotSymbolList> reelTemplate;  // cloned for every reel; its width is the reel pitch
  int32_t reelCount = 6;
  int32_t reelItemCount = 5;                       // symbols per reel
  int32_t reelWidth = 0;                           // for the game code; Create measures the template
  Engine::Ref<Engine::Transform> ReelParent;       // parent of the built reels; none puts them at the top
  // Only this builder has these five (CopyCurve leaves them); seconds, scene data.
  float StableToClearTime = 1;
  float ClearToFiLLTime = 1;
  float afterClearSameSymbolInTime = 1;
  std::shared_ptr<Engine::AnimationCurve> afterClearSameSymbolInCurve;  // none by default
  float freespinFinishToResultPanel = 1;

  // Builds the grid. A missing template, or one that is not a UI object, raises
  // MissingReferenceError; reels built before it stay.
  void Create();
  // Fills `reel` with reelItemCount symbol clones, `symbolHight` apart from the reel's origin up.
  void AddSymbol(Engine::Ref<CommonSlotSymbolList> reel, float symbolHight);
  // Takes `creator`'s ReelTimings (its curves shared, not copied); the counts, the templates,
  // ReelParent and the five values only this builder has stay. Without `creator` it raises
  // MissingReferenceError before anything changes.
  void CopyCurve();

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
