#pragma once
// SlotMachine: the 5-reel, 3-row slot machine of HotUpdate 1.0.1, built with the launcher's reel
// kit from the content bundle "slotmachine" that the release carries (SlotContent.cpp makes it).
//
//   StartSlotMachine(built); // from Entry.Run: a canvas of its own, then the bundle (stored copy
//                            // checked against its manifest row, or downloaded and checked), then
//                            // the machine, handed to `built` (none when it could not be had) with
//                            // whether the release's content is in (also when it carries none)
//   SlotMachine::Build(bundle, canvas, seed);   // the machine itself (tests start here)
//
// Once built, the machine plays one round: after `spinDelay` seconds (or, with `waitForSpin`, once
// Spin is called) every reel spins
// along the "spin" curve, reel i for showTimeLength + i × reelTimeInterval seconds (the builder's
// timing values), and comes to rest on the grid; then the win label flies from the window to the
// counter over disappearTimeLength seconds and the counter shows the win. What the reels stop on
// comes from a generator seeded with `seed`, so a seed gives the same round every time. The
// themed symbol (a flame skeleton with a multiplier label) stands in for any symbol and
// multiplies the win. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/TextLabel.h"
#include "launcher/slot/SlotCommonCreator.h"
#include "launcher/widgets/FlyTool.h"
#include "samples/hotupdate/SlotLayout.h"

namespace HotUpdate {

class ReelSpin;

class SlotMachine : public Engine::Script {
 public:
  enum class Phase { Waiting, Spinning, Flying, Done };
  using Window = std::array<std::array<int, SlotLayout::Rows>, SlotLayout::Reels>;  // [reel][row], row 0 on top

  float spinDelay = 0.3f;     // seconds from the build to the spin
  bool waitForSpin = false;   // true: the spin waits for Spin() instead of spinDelay

  // Starts the spin now, if the machine has not spun yet.
  void Spin();

  // The machine from `bundle`'s template under `parent` (a canvas), its reels built and their
  // symbols drawn from `seed`. Null, logged as an error, when the bundle lacks a part.
  static SlotMachine* Build(std::shared_ptr<Engine::AssetBundle> bundle, Engine::Transform& parent, uint32_t seed);
  // A root canvas for the machine: 1080 × 1920 units scaled to the screen, drawn at MachineOrder.
  static Engine::GameObject& CreateCanvas();

  Phase phase() const { return phase_; }
  // The symbols in the window now (plain 0 … Symbols - 1, the themed one ThemedSymbol).
  Window Shown() const;
  // What the round pays: the middle row's run from the left, counted once the reels rest.
  int32_t win() const { return win_; }

  ~SlotMachine() override;

 protected:
  void Update() override;

 private:
  void Rest();

  std::shared_ptr<Engine::AssetBundle> bundle_;
  std::vector<std::shared_ptr<Engine::Sprite>> sprites_;
  std::vector<ReelSpin*> reels_;
  Engine::Ref<Orvane::SlotCommonCreator> creator_;
  Engine::Ref<Engine::TextLabel> counter_;
  Engine::Ref<Orvane::FlyTool> winLabel_;
  Phase phase_ = Phase::Waiting;
  float elapsed_ = 0;
  int32_t win_ = 0;
};

// From Entry.Run: makes the canvas and starts fetching the bundle; the machine appears once it is
// in hand and is handed to `built`, which may set it to wait for Spin (a missing or damaged
// bundle is logged, leaves the canvas empty and hands over none).
void StartSlotMachine(std::function<void(SlotMachine*, bool contentLoaded)> built);

}  // namespace HotUpdate
