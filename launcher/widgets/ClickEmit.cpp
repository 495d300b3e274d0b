/*
 * Polls button 0 in Update and logs the press before touching ripple, so the line is written even
 * when a missing ripple throws.
 */
#include "launcher/widgets/ClickEmit.h"

#include "engine/core/Fields.h"
#include "engine/platform/Input.h"
#include "engine/platform/Log.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(ClickEmit);

void ClickEmit::Fields(Engine::FieldVisitor& v) {
  v.Field("ripple", ripple);
  v.Field("x", x);
  v.Field("y", y);
}

void ClickEmit::Update() {
  if (!Engine::Input::GetMouseButtonDown(0)) return;
  Engine::Log::Info("press mouse .");
  ripple->Emit(x, y);
}

}  // namespace Orvane
