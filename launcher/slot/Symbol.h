#pragma once
// Symbol: one cell of a curve-driven reel (SlotReelConfig). It shows a static icon, can carry one
// attached child object (which may hold a skeletal graphic) that replaces the icon while attached,
// has a background object that can be shown or hidden, and is `symbolMultpl` cells tall.
//
// States: without child (icon shown) -> AddChild -> with child (icon hidden, its graphic
// playable) -> RemoveChild -> without child. `icon`, `rect` and `bg` are required by the
// operations that use them. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/Sprite.h"

namespace Engine {
class Material;
}

namespace Orvane {

class ORVANE_API Symbol : public Engine::Script {
 public:
  Engine::Ref<Engine::SkeletonGraphic> skelecionGraphic;  // graphic of the attached child; set by AddChild, cleared by RemoveChild
  Engine::Ref<Engine::RectTransform> rect;                // the symbol's own rectangle; scene data
  int32_t symbolMultpl = 1;                               // height in cells (1 ordinary, more tall); scene data or game code
  Engine::Ref<Engine::Image> icon;                        // the static picture, hidden while a child is attached; scene data
  Engine::Ref<Engine::GameObject> bg;                     // background object, switched by SetBgShowState; scene data
  std::string symbolId;                                   // for the game code; nothing here reads it
  Engine::Ref<Engine::GameObject> child;                  // the attached child, or none

  // Height of `rect` becomes symbolMultpl × yParam; the width stays. xParam has no effect.
  void SetHight(float xParam, float yParam);
  // The symbol's position relative to its parent.
  Engine::Vector3 LocalPosition() const;
  // Gives `icon` the sprite, then sizes it to the sprite's pixel size.
  void SetImage(std::shared_ptr<Engine::Sprite> _sprite);
  // Draws `icon` through `blur` (its material override); none gives it the default UI
  // material back.
  void SetBlur(std::shared_ptr<Engine::Material> blur);
  bool ChildIsNull() const;
  // Attaches `child` under the symbol (placed at the origin, scale one) and hides the icon. With
  // `layer` not 0 the child draws through a canvas of its own at sorting order `layer` (one is
  // added when it has none); with 0 a canvas it carries is destroyed at the end of the frame, so
  // it draws in its parent's order. Does nothing while a child is attached. Throws
  // std::invalid_argument for a none `child`, before anything changes.
  void AddChild(Engine::Ref<Engine::GameObject> child, int32_t layer);
  // Shows the icon, clears the graphic, destroys the child at once.
  void RemoveChild();
  // Clears tracks 0 to N of the graphic's animation state (N = number of animations of its
  // skeleton data) with no blending. Without a graphic, or a graphic without data, does nothing.
  void PauseSpineAniamtion();
  // Clears the tracks, then plays `name` looping on track 1. Without a graphic does nothing.
  // The animation state's errors (an unknown name, a graphic without data) reach the caller.
  void PlaySpineAnimation(const std::string& name);
  // Does nothing.
  void SetChildLayer();
  // Activates `bg` when isShow, deactivates it otherwise.
  void SetBgShowState(bool isShow);
  // Activates / deactivates the descendant at `childName` (a '/'-separated path); a name that
  // finds nothing is ignored.
  void ShowChild(const std::string& childName);
  void HideChild(const std::string& childName);

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
