#pragma once
// VantorSymbol: the symbol of one themed machine's reels (built by VantorReelCreator). It carries
// at most one animated child at a time, attached under `spineParent`; the child's
// SkelecionGraphicUtil plays, clears and flies it. `tool` and `icon` come with the scene data and
// are the game code's.
//
// States: without child -> AddChild -> with child (`spine` is the last child attached). Main
// thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/Image.h"
#include "launcher/widgets/FlyTool.h"

namespace Orvane {

class VantorReelCreator;

class ORVANE_API VantorSymbol : public Engine::Script {
 public:
  Engine::Ref<VantorReelCreator> creator;   // the builder that made the symbol
  int32_t index = -1;                       // for the game code
  int32_t symbolId = 0;                     // for the game code
  Engine::Ref<FlyTool> tool;                // scene data; the game code's
  Engine::Ref<Engine::Transform> spineParent;  // where the animated child goes
  Engine::Ref<Engine::Transform> spine;        // the animated child, or none
  Engine::Ref<Engine::Image> icon;             // the static picture; scene data, the game code's

  // `_child` becomes `spine` and is placed under `spineParent` at its origin, scale one, no
  // rotation. A child attached before stays where it is.
  void AddChild(Engine::Ref<Engine::Transform> _child);
  // Plays `animationName` through the child's SkelecionGraphicUtil. Every error on the way (no
  // such utility on the child, an unknown name) is dropped: the game calls this freely.
  void PlaySpineAnimation(const std::string& animationName);
  // The three below forward to the child's SkelecionGraphicUtil; without a child they do
  // nothing. A child without the utility raises MissingReferenceError.
  void PauseSpineAniamtion();
  void SetTimes(const std::string& content);
  // At arrival the child's label is reset, then `oncomplate` runs; without a child it never runs.
  void FlyPos(Engine::Vector3 tarPos, float time, std::function<void()> oncomplate);
  // With a child: the first canvas on the symbol or its active descendants draws at sorting
  // order `order`. Without a child or a canvas nothing happens.
  void SetOrder(int32_t order);

  void Fields(Engine::FieldVisitor& v) override;
};

}  // namespace Orvane
