#pragma once
// DontDestroy: keeps the scene object it is attached to across scene loads, from its first frame.

#include "engine/platform/Export.h"
#include "engine/loop/Script.h"

class ORVANE_API DontDestroy : public Engine::Script {
 protected:
  void Start() override;
};
