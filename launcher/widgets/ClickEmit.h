#pragma once
// ClickEmit: starts a ripple at a fixed point whenever the primary mouse button goes down. It
// emits at its own (x, y), not where the pointer is: the content places the point.
//
//   auto* click = object.AddComponent<Orvane::ClickEmit>();
//   click->ripple = Engine::Ref<Orvane::RippleEffect>(ripple);
//   click->x = 0.5f;  click->y = 0.3f;       // the shader's screen coordinates
//
// `ripple` is required scene data: a press without it throws MissingReferenceError in Update.
// Saved fields: "ripple", "x", "y".

#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/widgets/RippleEffect.h"

namespace Orvane {

class ORVANE_API ClickEmit : public Engine::Script {
 public:
  Engine::Ref<RippleEffect> ripple;  // none; the effect to emit into; scene data
  float x = 0;                       // where to emit, the shader's screen coordinates; scene data
  float y = 0;

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  // On a press of the primary button this frame: logs "press mouse ." and emits at (x, y).
  void Update() override;
};

}  // namespace Orvane
