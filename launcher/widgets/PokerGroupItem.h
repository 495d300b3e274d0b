#pragma once
// PokerGroupItem: gives an item of a card group a numeric identity, the instance id of its scene
// object as it was when the component was created. Main thread only.

#include <cstdint>

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API PokerGroupItem : public Engine::Script {
 public:
  // The stored instance id; 0 before the component was created on an active object.
  int32_t GetID() const { return pokerGroupItemId; }

 protected:
  // Creation: takes the object's instance id.
  void Awake() override;

 private:
  int32_t pokerGroupItemId = 0;  // the scene object's instance id; set once at creation
};

}  // namespace Orvane
