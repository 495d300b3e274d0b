#pragma once
// SlotReelConfig: the controller of one curve-driven reel, on the reel's moving object. Init
// takes the machine's settings over and stacks the reel's symbols around its middle one; Play
// moves the whole reel down by one symbol along the start curve. The reel kit keeps no spin
// state: repeating, wrapping, stopping and respins are the game code's, with these settings.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/slot/SlotReelMgr.h"
#include "launcher/slot/Symbol.h"

namespace Orvane {

class ORVANE_API SlotReelConfig : public Engine::Script {
 public:
  Engine::Ref<SlotReelMgr> reelMgr;   // the machine's settings; scene data
  std::vector<Engine::Ref<Symbol>> symbls;  // the reel's symbols, index 0 at the bottom; scene data
  float symbolHeight = 0;             // cell height; copied by Init
  float symbolWidth = 0;              // copied by Init
  float startSpeed = 0;               // seconds the start move lasts; copied by Init
  float loopSpeed = 0;                // copied by Init
  float endSpeed = 0;                 // copied by Init
  std::shared_ptr<Engine::AnimationCurve> startCurve;  // ease of the start move; copied by Init
  std::shared_ptr<Engine::AnimationCurve> loopCurve;   // copied by Init
  std::shared_ptr<Engine::AnimationCurve> wild3Curve;  // copied by Init
  std::shared_ptr<Engine::AnimationCurve> endCurve;    // scene data only
  int32_t index = 0;                  // the reel's index; game code

  // Copies the manager's settings, then stacks the symbols bottom to top, each on the one below,
  // with the middle symbol (count / 2) at 0, and sizes each to its cells × symbolHeight.
  // Throws MissingReferenceError without reelMgr and std::out_of_range without symbols, before
  // anything is copied.
  void Init();
  // Moves the reel object down by the second symbol's height over startSpeed seconds, eased by
  // startCurve (the value at the curve's last key is the fraction of the distance covered at the
  // end). With startSpeed <= 0 it lands at once; a start curve that is none or has no keys moves
  // nothing. Throws std::out_of_range with fewer than two symbols, before anything moves.
  void Play();

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
