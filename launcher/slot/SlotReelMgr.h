#pragma once
// SlotReelMgr: the settings a curve-driven machine shares among its reels, all from the scene
// data. SlotReelConfig::Init copies the cell size, the speeds and the curves; the other settings
// are carried for the game code. Times in seconds, distances in the reel's UI units.

#include <cstdint>
#include <memory>

#include "engine/anim/AnimationCurve.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API SlotReelMgr : public Engine::Script {
 public:
  int32_t reelCount = 0;    // game code
  float reelWidth = 0;      // game code
  float symbolHeight = 0;   // cell height of the layout and of the start move
  float symbolWidth = 0;    // copied by Init
  float playDelay = 0;      // seconds; game code
  std::shared_ptr<Engine::AnimationCurve> startCurve;  // ease of the start move; none moves nothing
  std::shared_ptr<Engine::AnimationCurve> loopCurve;   // game code
  std::shared_ptr<Engine::AnimationCurve> wild3Curve;  // game code
  float startSpeed = 0;     // seconds the start move lasts
  float loopSpeed = 0;      // game code
  float endSpeed = 0;       // game code
  bool isStop = false;      // game code

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
