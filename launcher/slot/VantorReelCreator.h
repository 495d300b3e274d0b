#pragma once
// VantorReelCreator: builds the reels of one themed machine from a VantorReel and a VantorSymbol
// template in the scene, and links every reel and symbol it makes back to itself. It also holds
// the timing values and curves of the machine's reel animation, which the game code plays (and
// SlotCommonCreator::CopyCurve copies). Nothing runs by itself: the game code calls Create.
//
//   creator->Create();   // Reel_1 … Reel_<reelCount> under ReelParent, Symbol_1 … in each
//
// Each Create builds a fresh set beside the earlier ones. Times are in seconds. Main thread only.

#include <cstdint>
#include <memory>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/slot/ReelTimings.h"
#include "launcher/slot/VantorReel.h"
#include "launcher/slot/VantorSymbol.h"

namespace Orvane {

// Its timing values and curves are its ReelTimings.
class ORVANE_API VantorReelCreator : public Engine::Script, public ReelTimings {
 public:
  Engine::Ref<VantorSymbol> symbolTemplate;  // cloned into every cell; its height is the cell height
  Engine::Ref<VantorReel> reelTemplate;      // cloned for every reel; its width is the reel pitch
  int32_t reelCount = 6;
  int32_t reelItemCount = 5;                 // symbols per reel
  int32_t reelWidth = 0;                     // for the game code; Create measures the template
  Engine::Ref<Engine::Transform> ReelParent;  // parent of the built reels; none puts them at the top

  // Builds the grid. A missing template, or one that is not a UI object, raises
  // MissingReferenceError; reels built before it stay.
  void Create();
  // Fills `reel` with reelItemCount symbol clones, `symbolHight` apart from the reel's origin up.
  void AddSymbol(Engine::Ref<VantorReel> reel, float symbolHight);

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
