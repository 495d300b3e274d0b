/*
 * Copies the reel's creator reference into each symbol of its list at start, replacing whatever
 * creator the symbol held before.
 */
#include "launcher/slot/VantorReel.h"

#include "engine/core/Fields.h"
#include "launcher/slot/VantorReelCreator.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(VantorReel);

void VantorReel::Start() {
  for (Engine::Ref<VantorSymbol>& symbol : list) symbol->creator = creator;
}

void VantorReel::Fields(Engine::FieldVisitor& v) {
  v.Field("creator", creator);
  v.Field("list", list);
}

}  // namespace Orvane
