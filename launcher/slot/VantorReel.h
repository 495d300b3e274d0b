#pragma once
// VantorReel: one reel of VantorSymbol (built by VantorReelCreator), index 0 the bottom cell.
// When it starts it hands its builder on to every symbol of its list.

#include <vector>

#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/slot/VantorSymbol.h"

namespace Orvane {

class VantorReelCreator;

class ORVANE_API VantorReel : public Engine::Script {
 public:
  Engine::Ref<VantorReelCreator> creator;          // the builder that made the reel
  std::vector<Engine::Ref<VantorSymbol>> list;     // bottom to top

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  void Start() override;
};

}  // namespace Orvane
