#pragma once
// DontDestroy: keeps the scene object it is attached to across scene loads, from its first frame.

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

class ORVANE_API DontDestroy : public Engine::Script {
 protected:
  void Start() override;
};
