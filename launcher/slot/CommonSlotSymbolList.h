#pragma once
// CommonSlotSymbolList: one reel of CommonSlotSymbol, in order (when the builders make it, index
// 0 is the bottom cell). When it starts it finds the machine's curve configuration on its
// grandparent, the object that holds the reels' parent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/slot/CommonSlotReelCurveConfig.h"
#include "launcher/slot/CommonSlotSymbol.h"

namespace Orvane {

class ORVANE_API CommonSlotSymbolList : public Engine::Script {
 public:
  std::vector<Engine::Ref<CommonSlotSymbol>> list;  // the reel's symbols; scene data or the builders
  // The grandparent's curve configuration, found once when the reel starts; none when the reel
  // has no grandparent or the grandparent has none.
  Engine::Ref<CommonSlotReelCurveConfig> curveConfig;

  int32_t GetLength() const { return static_cast<int32_t>(list.size()); }
  void Add(Engine::Ref<CommonSlotSymbol> target);
  // Removes the entry at `index` when it is below the count, else nothing changes. Throws
  // std::out_of_range for a negative index.
  void RemoveAt(int32_t index);
  // The entry at `index`, or none when it is not below the count. Throws std::out_of_range for a
  // negative index.
  Engine::Ref<CommonSlotSymbol> GetItem(int32_t index) const;
  // curveConfig's curve of that name, or none (also without curveConfig).
  std::shared_ptr<Engine::AnimationCurve> GetCurve(const std::string& name) const;

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  void Start() override;
};

}  // namespace Orvane
