#pragma once
// CommonSlotReelCurveConfig: the named animation curves of a machine's reels. The scene data
// lists them in `curveConfig`; when the component is created they are registered in `dict` by
// name, and the reels (CommonSlotSymbolList::GetCurve) hand them out. Curves are shared: a lookup
// returns the registered curve itself.
//
// A name given twice is refused with std::invalid_argument when the component is created; the
// entries after it are then not registered.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API CurVeConfig {
  std::string curveName;
  std::shared_ptr<Engine::AnimationCurve> curve;  // none when the scene data gives none
};

class ORVANE_API CommonSlotReelCurveConfig : public Engine::Script {
 public:
  std::vector<CurVeConfig> curveConfig;  // scene data
  // Filled from curveConfig when the component is created; later changes to it are not seen.
  std::unordered_map<std::string, std::shared_ptr<Engine::AnimationCurve>> dict;

  // The curve registered under `curveName`, or none.
  std::shared_ptr<Engine::AnimationCurve> GetAnimationCurve(const std::string& curveName) const;

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  void Awake() override;
};

}  // namespace Orvane
