#pragma once
// SlotRespinConfig: the curves of a respin, from the scene data, for the game code; nothing in
// the reel kit reads them.

#include <memory>

#include "engine/anim/AnimationCurve.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API SlotRespinConfig : public Engine::Script {
 public:
  std::shared_ptr<Engine::AnimationCurve> startCurve;  // scene data
  std::shared_ptr<Engine::AnimationCurve> loopCurve;   // scene data
  std::shared_ptr<Engine::AnimationCurve> endCurve;    // scene data

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
