#pragma once
// SkelecionGraphicUtil: sits on the root of an animated symbol or effect, an object that shows a
// skeletal animation and a count label. It plays and clears the skeleton's animations, sets the
// label's text, and flies the object carrying the fly tool to a point, after which the label is
// put back at its local origin and emptied.
//
//   util->PlaySpineAnimation("win");           // loops on track 1; other tracks play on
//   util->SetTimes("x3");
//   util->FlyPos(counter, 0.5f, [] { ... });   // at arrival: label reset, then the callback
//
// A graphic without skeleton data has no animations and no tracks: PauseSpineAniamtion and
// PlayCurrent leave it alone. Main thread only.

#include <functional>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/TextLabel.h"
#include "launcher/widgets/FlyTool.h"

namespace Orvane {

class ORVANE_API SkelecionGraphicUtil : public Engine::Script {
 public:
  Engine::Ref<Engine::SkeletonGraphic> skelecionGraphic;  // the animated graphic; scene data
  Engine::Ref<Engine::TextLabel> times;                   // the label; found on creation, may be none
  Engine::Ref<FlyTool> flyTool;                           // flies its own object; found on creation, may be none

  // Sets `name` looping on track 1; the other tracks are left as they are. Without a graphic it
  // logs "skelecionGraphic == null" and does nothing else. Throws std::invalid_argument for a name
  // the skeleton does not have, MissingReferenceError for a graphic without skeleton data.
  void PlaySpineAnimation(const std::string& name);
  // Sets an empty animation with no mix on tracks 0 to N, N the number of the skeleton's
  // animations, so they return to the setup pose at once. Without a graphic, or a graphic without
  // skeleton data, nothing happens.
  void PauseSpineAniamtion();
  // Plays once, on track 1, the animation current on track 0. Without a graphic, skeleton data or
  // an animation on track 0, nothing happens.
  void PlayCurrent();
  // Sets the label's text; without a label nothing happens.
  void SetTimes(const std::string& content);
  // Flies the fly tool's object from where it stands to world position `tarPos` over `time`
  // seconds; at arrival the label (when there is one) goes back to its local origin with an empty
  // text, then `oncomplate` runs (when given). A cancelled flight does neither. Throws
  // MissingReferenceError without a fly tool.
  void FlyPos(Engine::Vector3 tarPos, float time, std::function<void()> oncomplate);

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // Finds `times` and `flyTool`: on this object first, then on its active descendants.
  void Awake() override;
};

}  // namespace Orvane
