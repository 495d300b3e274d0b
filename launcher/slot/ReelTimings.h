#pragma once
// ReelTimings: the timing values and curves of a machine's reel animation, which both reel
// builders carry (SlotCommonCreator and VantorReelCreator derive from it, so the game code reads
// them by their own names: `creator->showTimeLength`) and SlotCommonCreator::CopyCurve copies as
// one. The game code plays the phases they are named for; nothing in the reel kit reads them.
// Times are in seconds; a curve is shared between the builders that copied it, not duplicated.

#include <memory>

#include "engine/anim/AnimationCurve.h"
#include "engine/platform/Export.h"

namespace Engine {
class FieldVisitor;
}

namespace Orvane {

struct ORVANE_API ReelTimings {
  // Seconds, named for the phases of the game's reel animation; scene data. Each *TimeLength
  // goes with the curve after it.
  float reelTimeInterval = 0.04f;
  float reelDisappearTimeInterval = 0.04f;
  float waitDisappearReelTime = 1;
  float waitFastDisappearReelTime = 1;
  float showSymbolTimeInterval = 0.05f;
  float disappearSymbolTimeInterval = 0.04f;
  float showTimeLength = 0.75f;
  std::shared_ptr<Engine::AnimationCurve> showCurve;           // none by default
  float disappearTimeLength = 0.75f;
  std::shared_ptr<Engine::AnimationCurve> disappearCurve;      // none by default
  float showFastTimeLength = 0.75f;
  std::shared_ptr<Engine::AnimationCurve> showwFastCurve;      // none by default
  float disappearFastTimeLength = 0.75f;
  std::shared_ptr<Engine::AnimationCurve> disappearFastCurve;  // none by default
  float waitForBoomEffect = 0.4f;
  float showBoomEffectTimeLength = 0.5f;
  float reelStopWaitShowPaytable = 1.2f;

  // The 17 as saved fields, each under its own name (a curve as JSON: null for none).
  void TimingFields(Engine::FieldVisitor& v);
};

}  // namespace Orvane
